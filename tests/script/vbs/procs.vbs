' Arguments are ByRef unless declared ByVal; (q) passes a copy; Call; recursion.
WScript.Echo Twice(4), Fact(10)

Sub Bump(n)
  n = n + 1
End Sub

Sub BumpVal(ByVal n)
  n = n + 1
End Sub

Function Twice(x)
  Twice = x * 2
End Function

Function Fact(n)
  If n <= 1 Then
    Fact = 1
  Else
    Fact = n * Fact(n - 1)
  End If
End Function

Function Steps(n)
  Steps = 0
  Do
    Steps = Steps + 1
    If Steps >= n Then Exit Function
  Loop
End Function

Sub Early(ByRef out)
  out = "before"
  Exit Sub
  out = "after"
End Sub

q = 1
Bump q
WScript.Echo "ByRef", q
Bump (q)
WScript.Echo "Paren", q
Call Bump(q)
WScript.Echo "Call", q
BumpVal q
WScript.Echo "ByVal", q
Bump q + 0
WScript.Echo "Expression", q
r = Twice((q))
WScript.Echo "Function", r, Steps(5)
Early e
WScript.Echo e
WScript.Echo TypeName(Fact(1)), TypeName(Fact(13)), Fact(13)

Function Counter()
  total = total + 1
  Counter = total
End Function
total = 10
WScript.Echo Counter(), Counter(), total

Sub Swap(a, b)
  Dim t
  t = a : a = b : b = t
End Sub
x = "x" : y = "y"
Swap x, y
WScript.Echo x, y
