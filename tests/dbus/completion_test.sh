#!/usr/bin/env bash
# The bash completion of kavrelctl: commands, operations, devices, kinds and values by position.
set -u
source "$1"
fail=0
check() { # expected, cword, words...
    local expected=$1 cword=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$cword
    COMPREPLY=()
    _kavrelctl
    if [[ "${COMPREPLY[*]}" != "$expected" ]]; then
        echo "kavrelctl ${*}: got '${COMPREPLY[*]}', want '$expected'"
        fail=1
    fi
}
check "profile" 1 kavrelctl prof
check "devices dpi" 1 kavrelctl d
check "list select add copy rename delete reset import export" 2 kavrelctl profile ""
check "mouse" 4 kavrelctl --json profile select m
check "device lighting key" 4 kavrelctl profile add keyboard ""
check "low middle high" 3 kavrelctl dpi lift ""
check "125 250 500 1000" 3 kavrelctl dpi rate ""
check "left right" 4 kavrelctl lighting pad direction ""
check "keyboard mouse" 2 kavrelctl write-keys ""
exit $fail
