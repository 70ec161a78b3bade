' Fixed and dynamic arrays, ReDim Preserve, Erase, bounds, value copies.
Dim a(3), m(1, 2)
a(0) = "zero" : a(3) = 3
WScript.Echo UBound(a), LBound(a), a(0), a(3), TypeName(a(1)), TypeName(a), CStr(IsArray(a))
m(1, 2) = "corner"
WScript.Echo UBound(m), UBound(m, 1), UBound(m, 2), m(1, 2)
ReDim d(2)
d(0) = "a" : d(2) = "c"
ReDim Preserve d(4)
WScript.Echo UBound(d), d(0), d(2), TypeName(d(4))
ReDim Preserve d(1)
WScript.Echo UBound(d), d(0)
ReDim d(1)
WScript.Echo TypeName(d(0))
ReDim g(1, 1)
g(1, 1) = 11
ReDim Preserve g(1, 3)
WScript.Echo g(1, 1), UBound(g, 2)
b = a
b(0) = "changed"
WScript.Echo a(0), b(0)
Erase a
WScript.Echo UBound(a), TypeName(a(0))
c = Array(1, "two", 3.5)
WScript.Echo UBound(c), c(1), TypeName(c), VarType(c)
e = Array()
WScript.Echo UBound(e)
s = ""
For Each item In c
  s = s & item & ";"
Next
WScript.Echo s
Sub Fill(arr)
  arr(0) = "filled"
End Sub
Fill c
WScript.Echo c(0)
Function Make(n)
  ReDim r(n)
  For i = 0 To n
    r(i) = i * i
  Next
  Make = r
End Function
sq = Make(4)
WScript.Echo UBound(sq), sq(4)
n = Array(Array(1, 2), Array(3, 4))
WScript.Echo n(1)(0)
