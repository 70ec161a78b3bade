#!/bin/bash
# Records the expected output of each fixture script with Wine's cscript (Debian's wine 8):
#   apt-get install -y wine && bash tests/platform/vbs/record.sh
# Each <name>.vbs gets <name>.out. The scripts in HANDWRITTEN are where Wine's cscript departs
# from the VBScript language reference; for them Wine's output goes to <name>.wine.out for
# reference and <name>.out is written by hand from the reference:
#   handwritten.vbs  Wine prints Booleans given straight to Echo as -1/0 (cscript prints
#                    True/False); Wine has no Join and no Case Is / Case a To b; Wine's Round
#                    rounds half away from zero (the reference rounds half to even); Wine takes
#                    -2 ^ 2 as (-2) ^ 2 (negation binds less tightly than ^); Wine crashes on
#                    ReDim of an array declared Dim d(); Wine reports 1 / 0 as -2147352558 with
#                    no text (the reference: 11 "Division by zero"); Err.Raise of an unknown
#                    number keeps the previous text (the reference: "Unknown runtime error");
#                    calling an undefined Sub gives 438 (the reference: 13 "Type mismatch").
#                    Wine takes Null And False as True and compares "B" < "a" as text.
#   errors.vbs       the 1 / 0 line as above; Wine lets CreateObject make a
#                    Scripting.FileSystemObject, gives no error for Mid("abc", 0), reports
#                    -2147467259 without text for a member of Nothing, a member of a number and
#                    a wrong argument count (the reference: 91, 424, 450), and after
#                    Err.Number = 13 reads back 445.
#   explicit.vbs     Wine reports an undeclared assignment as -2147467259 and an undeclared
#                    read as 438 (the reference: 500 "Variable is undefined") and stops at ReDim.
#   rounding.vbs     the Round lines as above.
#   arrays.vbs       Wine stops at the first ReDim (of a name not declared or declared Dim d).
#   strings.vbs      Wine stops at String(2, 65) and has no StrReverse, Asc, Chr, AscW or ChrW
#                    and no Len of a number; it splits "a b c" with count 2 into "a" and "b"
#                    and gives Split("") one element (the reference: "a", "b c" and none).
set -eu
cd "$(dirname "$0")"
HANDWRITTEN="handwritten errors explicit rounding arrays strings"
export LANG=C WINEDEBUG=-all
for script in *.vbs; do
    name="${script%.vbs}"
    out="$name.out"
    case " $HANDWRITTEN " in *" $name "*) out="$name.wine.out" ;; esac
    wine cscript //nologo "$script" 2>/dev/null | tr -d '\r' > "$out"
    echo "recorded $out"
done
