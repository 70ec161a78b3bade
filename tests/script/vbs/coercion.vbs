' Arithmetic widening, string and number coercion, Null and Empty.
WScript.Echo "10" + 5, TypeName("10" + 5)
WScript.Echo "10" & 5, TypeName("10" & 5)
WScript.Echo True + 1, TypeName(True + 1)
WScript.Echo -7 Mod 3, 7 Mod -3, 7.5 \ 2, TypeName(7.5 \ 2)
WScript.Echo 2 ^ 0.5, TypeName(2 ^ 0.5), 2 ^ -1
WScript.Echo 0.1 + 0.2, 1 / 3, 10 / 4, TypeName(10 / 2)
WScript.Echo TypeName(32767), TypeName(32768), TypeName(2147483647), TypeName(2147483648)
WScript.Echo TypeName(32767 + 1), 32767 + 1, TypeName(2147483647 + 1), 2147483647 + 1
WScript.Echo TypeName(CByte(200) + CByte(55)), TypeName(CByte(200) + CByte(100)), TypeName(Empty + CByte(1))
WScript.Echo TypeName(Empty + Empty), TypeName(True + True), CStr(True + True)
WScript.Echo "a" + "b", Empty & "x", TypeName(Empty + "x")
WScript.Echo &HFF, &HFFFF, &H8000, &HFFFF&, TypeName(&H10000)
WScript.Echo CStr(1E+15), CStr(1E+14), CStr(123456789012345678), CStr(0.0001), CStr(0.00001), CStr(-1.5E-07)
WScript.Echo CStr(1.5), CStr(-0.5), CStr(100), CStr(1E+300 * 10)
WScript.Echo TypeName(Null + 1), TypeName(Null & Null), "a" & Null & "b", TypeName(Null = Null)
WScript.Echo CStr(Not 0), CStr(Not True), 5 And 3, 5 Or 3, 5 Xor 3, CStr(True Eqv False), CStr(False Imp False)
x = "10" : y = 9
WScript.Echo CStr(x > y), CStr(x = 10), CStr(10 < "9")
WScript.Echo CStr(1 + 2 * 3 ^ 2), CStr((1 + 2) * 3), CStr(10 - 4 - 3), CStr(2 ^ 3 ^ 2), CStr(17 \ 5 Mod 2)
WScript.Echo CStr(1 = 1 And 2 = 2), CStr(Not 1 = 2), "a" & 1 + 2
WScript.Echo CStr(CBool("true")), CStr(CBool("False")), CStr(CBool(5)), CStr(CBool("0"))
WScript.Echo CStr(CDbl("1,234.5")), CStr(CDbl("  -2e3 ")), CLng("&H10"), CStr(IsNumeric("1e5")), CStr(IsNumeric("abc")), CStr(IsNumeric(""))
WScript.Echo VarType(Empty), VarType(Null), VarType(1), VarType(70000), VarType(1.5), VarType("s"), VarType(True), VarType(CByte(1)), VarType(Array(1))
