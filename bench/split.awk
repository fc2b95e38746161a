# The same split as tarvelin-convert, in awk, for comparison: run with LC_ALL=C,
#   awk -F';' -v base=/path/export -f split.awk /path/export.txt
# Group files are kept open, as an awk user would write it; trimming works on bytes.
{
    sub(/\r$/, "")
    if ($0 == "") next
    head = tolower(substr($0, 1, 10))
    if (head ~ /^(sourcename|password|delimiter)/) next
    if (NF < 9 || (NF == 9 && $9 == "" && substr($0, length($0)) == ";")) exit 1
    if ($9 == "") next
    third = $7 != "" ? $7 : $8
    file = base "-" $9 (third != "" ? "-" third : "") ".csv"
    name = $6
    gsub(/^[^A-Za-z()\300-\326\330-\366\370-\377\212\214\216\232\234\236\237]+/, "", name)
    gsub(/[^A-Za-z()\300-\326\330-\366\370-\377\212\214\216\232\234\236\237]+$/, "", name)
    print $1 ";" name > file
}
