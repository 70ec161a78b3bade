Option Explicit
' Under Option Explicit an undeclared name is error 500.
Dim declared
On Error Resume Next
declared = 1
undeclared = 2
WScript.Echo "assign", Err.Number, Err.Description
Err.Clear
declared = undeclaredToo + 1
WScript.Echo "read", Err.Number, Err.Description, declared
Err.Clear
ReDim grown(2)
WScript.Echo "redim", Err.Number, UBound(grown)
