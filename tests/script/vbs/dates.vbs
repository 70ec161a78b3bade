' Dates: serial numbers, their parts and their text in the English (United States) format.
d = Date - CDbl(Date) + 37622.75
WScript.Echo TypeName(d), d, Year(d), Month(d), Day(d), Hour(d), Minute(d), Second(d)
WScript.Echo CStr(d - 37622), CStr(d - 37622.75), CStr(d + 1 / 1440)
WScript.Echo CStr(d - 1.25 - 37622.75), CStr(d - 37622.75 - 2)
WScript.Echo TypeName(Now), TypeName(Date), TypeName(Time), VarType(Now), CStr(Year(Now) >= 2024), CStr(Now - Date < 1)
WScript.Echo Year(0), Month(59), Day(60), Year(2958465)
