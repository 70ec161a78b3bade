' Conditions, loops and their exits.
For i = 1 To 3
  If i = 1 Then
    WScript.Echo "if one"
  ElseIf i = 2 Then
    WScript.Echo "elseif two"
  Else
    WScript.Echo "else", i
  End If
Next
If 1 > 2 Then WScript.Echo "no" Else WScript.Echo "single line else"
If True Then WScript.Echo "a" : WScript.Echo "b"
If Null Then WScript.Echo "null is true" Else WScript.Echo "null is false"
If "True" Then WScript.Echo "string condition"
For Each v In Array(1, 5, "x", 12, 7)
  Select Case v
    Case 1, 2
      WScript.Echo v, "one or two"
    Case "x"
      WScript.Echo v, "letter"
    Case 7
      WScript.Echo v, "seven"
    Case Else
      WScript.Echo v, "other"
  End Select
Next
s = ""
For i = 10 To 1 Step -3
  s = s & i & " "
Next
WScript.Echo s, i
s = ""
For i = 0 To 1 Step 0.25
  s = s & i & " "
Next
WScript.Echo s
For i = 5 To 1
  WScript.Echo "never"
Next
WScript.Echo "empty for", i
n = 0
Do While n < 3
  n = n + 1
Loop
WScript.Echo "do while", n
Do Until n = 0
  n = n - 1
Loop
WScript.Echo "do until", n
Do
  n = n + 1
Loop While n < 5
WScript.Echo "loop while", n
Do
  n = n + 1
Loop Until True
WScript.Echo "loop until", n
While n > 0
  n = n - 2
Wend
WScript.Echo "wend", n
For i = 1 To 10
  For j = 1 To 10
    If j = 3 Then Exit For
  Next
  If i = 4 Then Exit For
Next
WScript.Echo "exit for", i, j
Do
  Do
    n = n + 1
    If n > 100 Then Exit Do
  Loop
  Exit Do
Loop
WScript.Echo "exit do", n
With WScript
  .Echo "with", 1
End With
k = 1 : k = k + 1 : WScript.Echo "colons", k
total = 1 + _
  2 + _
  3
WScript.Echo "continued", total
Rem a remark
WScript.Echo "rem" ' and a comment
