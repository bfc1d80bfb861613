#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Every file of the source that can carry a comment names the project's
# licence near its top, so that a file copied out of the tree still says it.
# Usage: licence_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"

missing=0
while IFS= read -r -d '' file; do
  if ! head -n 5 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "no licence header: $file"
    missing=1
  fi
done < <(find . \( -path ./build -o -path ./.git -o -path ./.cache \) -prune -o -type f \
           \( -name '*.cpp' -o -name '*.h' -o -name '*.in' -o -name 'CMakeLists.txt' -o -name '*.cmake' \
              -o -name '*.sh' -o -name '*.py' -o -name '*.bash' -o -name '*.supp' -o -name '*.desktop' \
              -o -name '*.xml' -o -name '*.svg' -o -path './.ci/*' -o -path './packaging/lintian-overrides/*' \) \
           ! -name copyright.in -print0)
[ "$missing" = 0 ] && echo "every source file names its licence"
exit "$missing"
