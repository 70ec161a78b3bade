' Behaviour where Wine's cscript differs from the language reference (see record.sh).
WScript.Echo True, False, 1 = 1
WScript.Echo CStr(Null Or True), TypeName(Null And True), CStr(Null And False), CStr(False Imp Null)
WScript.Echo CStr(1 < 2), CStr("abc" < "abd"), CStr("B" < "a"), CStr(Empty = 0), CStr(Empty = "")
WScript.Echo Join(Array("a", "b", "c")), Join(Array(1, 2), "-"), "[" & Join(Array()) & "]"
WScript.Echo Round(2.5), Round(-2.5), Round(3.5), Round(0.125, 2)
WScript.Echo -2 ^ 2, (-2) ^ 2
For Each v In Array(3, 15, 40)
  Select Case v
    Case 1 To 5
      WScript.Echo v, "one to five"
    Case Is >= 30
      WScript.Echo v, "thirty or more"
    Case Else
      WScript.Echo v, "else"
  End Select
Next
Dim d()
ReDim d(1)
d(1) = "redim of Dim d()"
WScript.Echo d(1)
On Error Resume Next
x = 1 / 0
WScript.Echo "divide", Err.Number, Err.Description
Err.Clear
Err.Raise 1234
WScript.Echo "unknown", Err.Number, Err.Description
Err.Clear
Undefined 1
WScript.Echo "undefined sub", Err.Number, Err.Description
