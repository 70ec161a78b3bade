' Run-time errors under On Error Resume Next: numbers, texts and where execution resumes.
On Error Resume Next

Sub Fails
  x = CInt("abc")
  WScript.Echo "not reached"
End Sub

Sub Caught
  On Error Resume Next
  x = CInt("abc")
  WScript.Echo "in Caught", Err.Number
End Sub

Fails
WScript.Echo "after Fails", Err.Number, Err.Description
Err.Clear
Caught
WScript.Echo "after Caught", Err.Number
Err.Clear
x = 1 / 0
WScript.Echo "divide", Err.Number, Err.Description
Err.Clear
x = CInt(40000)
WScript.Echo "overflow", Err.Number, Err.Description
Err.Clear
Dim a(2)
x = a(5)
WScript.Echo "subscript", Err.Number, Err.Description
Err.Clear
x = Null
y = CStr(x)
WScript.Echo "null", Err.Number, Err.Description
Err.Clear
Set o = CreateObject("Scripting.FileSystemObject")
WScript.Echo "create", Err.Number, Err.Description
Err.Clear
x = Mid("abc", 0)
WScript.Echo "argument", Err.Number, Err.Description
Err.Clear
Set o = Nothing
x = o.Name
WScript.Echo "nothing", Err.Number, Err.Description
Err.Clear
x = 5
x.Name = 1
WScript.Echo "object required", Err.Number, Err.Description
Err.Clear
WScript.NoSuchMethod
WScript.Echo "no method", Err.Number, Err.Description
Err.Clear
x = Twice(1, 2)
WScript.Echo "arguments", Err.Number, Err.Description
Err.Clear
Err.Raise 6
WScript.Echo "raise", Err.Number, Err.Description, Err.Source
Err.Clear
Err.Raise vbObjectError + 1, "MySource", "My text"
WScript.Echo "raise custom", Err.Number, Err.Description, Err.Source
Err.Clear
WScript.Echo "cleared", Err.Number, "[" & Err.Description & "]"
Err.Number = 13
WScript.Echo "assigned", Err.Number, Err
On Error GoTo 0
WScript.Echo "goto0", Err.Number

Function Twice(v)
  Twice = v * 2
End Function
