#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every source file of the repository names its licence in its first lines:
#   bash scripts/spdx.sh          fails, naming them, when a file lacks the line
#   bash scripts/spdx.sh --add    adds the line where it is missing (after a #! line)
set -euo pipefail
cd "$(dirname "$0")/.."
tag="SPDX-License-Identifier: Apache-2.0"

# C++ sources and headers, CMake files, shell scripts and templates; not sample data.
mapfile -t files < <(git ls-files | grep -v -E '^(fuzz/corpus|testdata)/' |
    grep -E '\.(cpp|h|inc|cmake|sh|in)$|(^|/)CMakeLists\.txt$|^\.ci/run$')

comment_for() {
    case $1 in
        *.cpp | *.h | *.inc) echo "// $tag" ;;
        *.1.in) echo ".\\\" $tag" ;;
        *) echo "# $tag" ;;
    esac
}

missing=()
for file in "${files[@]}"; do
    head -n 3 "$file" | grep -qF "$tag" && continue
    if [ "${1:-}" = --add ]; then
        line=$(comment_for "$file")
        keep=0
        head -n 1 "$file" | grep -q '^#!' && keep=1
        LINE=$line KEEP=$keep awk 'NR == 1 && !ENVIRON["KEEP"] { print ENVIRON["LINE"] }
            { print } NR == 1 && ENVIRON["KEEP"] { print ENVIRON["LINE"] }' "$file" >"$file.spdx"
        # Written through, so that the file keeps its mode.
        cat "$file.spdx" >"$file" && rm "$file.spdx"
    else
        missing+=("$file")
    fi
done
if ((${#missing[@]})); then
    for file in "${missing[@]}"; do
        echo "$file: no \"$tag\" in its first lines" >&2
    done
    exit 1
fi
echo "licence tags: ${#files[@]} files"
