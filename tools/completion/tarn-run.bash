# bash completion of tarn-run and trq. The options and tarn-run's DOS
# machines are read from their --help when asked for, so that the
# completion knows what the installed tools know.

_tarn_run() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} help
    case $prev in
        --machine)
            help=$("${COMP_WORDS[0]}" --help 2>/dev/null)
            # The machines are listed under --machine, one a line, 23 columns in.
            COMPREPLY=($(compgen -W "$(sed -n 's/^ \{23\}\([a-z][a-z0-9-]*\) .*/\1/p' <<<"$help")" -- "$cur"))
            return ;;
        --mount|--keep|--tools)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        --request|--report)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --dir|--processor|--keys|--timeout|--report-fd|--env)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        help=$("${COMP_WORDS[0]}" --help 2>/dev/null)
        COMPREPLY=($(compgen -W "$(grep -o -- '^  \(-h, \)\?--[a-z-]*' <<<"$help" | sed 's/^ *-h, //')" -- "$cur"))
    fi
}

_trq() {
    local cur=${COMP_WORDS[COMP_CWORD]} help
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "make show layout --help --version" -- "$cur"))
    elif [ "${COMP_WORDS[1]}" = make ] && [[ $cur == -* ]]; then
        help=$("${COMP_WORDS[0]}" --help 2>/dev/null)
        COMPREPLY=($(compgen -W "$(grep -o -- '^  --[a-z-]*' <<<"$help")" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

complete -F _tarn_run tarn-run
complete -o filenames -F _trq trq
