#!/usr/bin/env bash
# Installs a build into a temporary folder and checks what arrives there.
set -euo pipefail
export LC_ALL=C

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$1" >/dev/null

status=0
# expect WHAT EXPECTED ACTUAL
expect() {
    [[ $2 == "$3" ]] || { printf '%s\n  expected: %s\n  actual:   %s\n' "$@" && status=1; }
}

exports() {
    readelf -W --dyn-syms "$1" | awk '$5 ~ /GLOBAL|WEAK|UNIQUE/ && $7 != "UND" && $7 != "ABS" { print $8 }' | sort
}

needed_besides_the_runtime() {
    readelf -d "$1" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p' | grep -vE '^(libstdc\+\+|libgcc_s|libm|libc)\.so|^ld-linux' | sort | xargs
}

gles=$(find "$root" -name libGLESv1_CM_NJ_MESA.so)
opencl=$(find "$root" -name libNJOCL.so)
helpers="IsKeyPressed LinuxGetOsName LinuxGetTime"

expect "installed files" "libGLESv1_CM_NJ_MESA.so libNJOCL.so nj.icd" "$(find "$root" -type f -printf '%f\n' | sort | xargs)"

expect "GL functions" 145 "$(exports "$gles" | grep -c '^gl[A-Z]')"
expect "other GL exports" "$helpers" "$(exports "$gles" | grep -v '^gl[A-Z]' | xargs)"
expect "needed by the GL library" "libgpusys_um.so libmorva.so libnj_dri_support.so" "$(needed_besides_the_runtime "$gles")"

expect "OpenCL functions" 114 "$(exports "$opencl" | grep -c '^cl[A-Z]')"
expect "other OpenCL exports" "$helpers OCL_AXIDMATransfer OCL_GetVramVISFreeSize OCL_InvMemRead OCL_InvMemWrite \
OCL_PCIEDMATransfer OCL_ViMemRead OCL_ViMemWrite getComputeKernel getComputeKernelNum" \
    "$(exports "$opencl" | grep -v '^cl[A-Z]' | xargs)"
expect "needed by the OpenCL library" "libgpusys_um.so libmorva.so" "$(needed_besides_the_runtime "$opencl")"

exit $status
