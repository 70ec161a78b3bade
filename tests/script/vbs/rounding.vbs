' Conversions to whole numbers round half to even; Int and Fix differ below zero.
WScript.Echo CInt(0.5), CInt(1.5), CInt(2.5), CInt(3.5), CInt(-0.5), CInt(-1.5), CInt(-2.5)
WScript.Echo CLng(2.5), CLng(3.5), CLng(-2.5), CLng(2.5000001), CLng("4.5")
WScript.Echo Round(0.5), Round(1.5), Round(2.5), Round(-2.5), Round(2.4), Round(2.6)
WScript.Echo Round(1.25, 1), Round(1.35, 1), Round(0.125, 2), Round(1234.5678, 2), TypeName(Round(2.5))
WScript.Echo Int(2.7), Int(-2.7), Fix(2.7), Fix(-2.7), Int(-2.5), Fix(-2.5), TypeName(Int(-2.5)), Int(7)
WScript.Echo CByte(254.5), CByte(255.4), TypeName(CByte(1)), CInt("12"), CLng(True)
WScript.Echo Abs(-3), Abs(-2.5), Sgn(-7), Sgn(0), Sgn(0.1), Sqr(16), Hex(255), Hex(-1), Hex(65536), Oct(8), Oct(-1)
