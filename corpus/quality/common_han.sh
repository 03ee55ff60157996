#!/usr/bin/env bash
# The ideographs that Chinese, Japanese and Korean text is made of nearly
# alone, from the Unihan database as Debian's unicode-data ships it: the
# first level of China's table of general characters (3 500), the
# characters of Taiwan's usage counts and Hong Kong's school grades, those
# that the Xiandai Hanyu Pinlu Cidian counts, Japan's Joyo kanji and the
# hanja taught in Korean schools. Written as a C++ list of code points:
#
#   common_han.sh UNIHAN_DIR OUT
set -euo pipefail
dir=${1:?usage: common_han.sh UNIHAN_DIR OUT}
out=${2:?usage: common_han.sh UNIHAN_DIR OUT}
for f in OtherMappings DictionaryLikeData Readings; do
    [[ -r $dir/Unihan_$f.txt.bz2 ]] || {
        echo "common_han.sh: $dir/Unihan_$f.txt.bz2 is missing (apt-get install unicode-data)" >&2
        exit 1
    }
done
{
    bzcat "$dir/Unihan_OtherMappings.txt.bz2" | awk -F'\t' '
        $2 == "kTGH" { split($3, a, ":"); if (a[2] + 0 <= 3500) print $1 }
        $2 == "kJoyoKanji" || $2 == "kKoreanEducationHanja" { print $1 }'
    bzcat "$dir/Unihan_DictionaryLikeData.txt.bz2" |
        awk -F'\t' '$2 == "kFrequency" || $2 == "kGradeLevel" { print $1 }'
    bzcat "$dir/Unihan_Readings.txt.bz2" | awk -F'\t' '$2 == "kHanyuPinlu" { print $1 }'
} | tr -d '\r' | grep '^U+' | sort -u | sed 's/^U+\(.*\)$/0x\1,/' >"$out.tmp"
[[ $(wc -l <"$out.tmp") -gt 4000 ]] || { echo "common_han.sh: too few ideographs read" >&2; exit 1; }
mv "$out.tmp" "$out"
