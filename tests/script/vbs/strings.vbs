' String functions, in binary and text compare modes.
s = "Hello, World"
WScript.Echo Len(s), Left(s, 5), Right(s, 5), Mid(s, 8), Mid(s, 8, 3), "[" & Mid(s, 50) & "]"
WScript.Echo InStr(s, "o"), InStr(6, s, "o"), InStr(s, "world"), InStr(1, s, "world", 1), InStr(1, s, "WORLD", vbTextCompare)
WScript.Echo InStr(s, ""), InStr(4, s, ""), InStr("", "a"), InStr(20, s, "o")
WScript.Echo InStrRev(s, "o"), InStrRev(s, "o", 8), InStrRev(s, "L"), InStrRev(s, "L", -1, 1), InStrRev(s, "")
WScript.Echo UCase(s), LCase(s), "[" & Trim("  a b  ") & "]", "[" & LTrim("  a ") & "]", "[" & RTrim("  a ") & "]"
WScript.Echo Replace("aXbxc", "x", "-"), Replace("aXbxc", "x", "-", 1, -1, 1), Replace("abcabc", "b", "", 3), Replace("aaaa", "a", "b", 1, 2)
WScript.Echo StrComp("a", "B"), StrComp("a", "B", 1), StrComp("abc", "ABC", vbTextCompare), StrComp("b", "a"), StrComp("x", "x", 0)
WScript.Echo "[" & Space(3) & "]", String(3, "xy"), String(2, 65), StrReverse("abc")
WScript.Echo Asc("A"), Asc("abc"), Chr(65), Chr(97) & Chr(98), AscW("A"), ChrW(66)
WScript.Echo Asc(Chr(128)), Asc(Chr(200)), AscW(Chr(128)), AscW(ChrW(8364)), Asc(ChrW(8364))
a = Split("a,b,,c", ",")
WScript.Echo UBound(a), a(0), a(3), "[" & a(2) & "]"
a = Split("aXbxc", "x", -1, 1)
WScript.Echo UBound(a), a(1)
a = Split("a b c", " ", 2)
WScript.Echo UBound(a), a(1)
a = Split("")
WScript.Echo UBound(a), TypeName(a)
WScript.Echo Len(123), Len(True), TypeName(Len(Null)), TypeName(UCase(Null)), TypeName(Left(Null, 1))
WScript.Echo "a" & vbTab & "b", Len(vbCrLf), Len(vbNewLine), Asc(vbLf)
