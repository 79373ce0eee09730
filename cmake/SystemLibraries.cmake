# SPDX-License-Identifier: Apache-2.0
# The build machine's own Tesseract 5 and Leptonica, found once for all that use them: the
# tool's runtime folder (tool/), the regression tests of fuzz findings (tests/fuzz_regressions)
# and the fuzzers (fuzz/). Linux builds only: nothing links them; they are copied or loaded
# by full path.
set(vantor_required)
if(VANTOR_OCR_BUILD_TOOL)
    # The tool's runtime folder holds copies of both.
    set(vantor_required REQUIRED)
endif()
find_library(VANTOR_SYSTEM_TESSERACT NAMES libtesseract.so.5 tesseract ${vantor_required})
find_library(VANTOR_SYSTEM_LEPTONICA NAMES liblept.so.5 libleptonica.so.6 lept leptonica
    ${vantor_required})
unset(vantor_required)
