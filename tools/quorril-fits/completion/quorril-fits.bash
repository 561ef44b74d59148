# bash completion for quorril-fits: its commands, each command's options (as its --help
# names them) and their values, and the names of files by the endings that each command
# takes (folders always, to go into them). Installed as
# share/bash-completion/completions/quorril-fits; it needs nothing of the bash-completion
# package.

# The options of command $2, as the help of program $1 names them, so that none is missed.
_quorril_fits_options() {
    { "$1" "$2" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*'; echo --help; } | sort -u
}
# The options that take a value.
_quorril_fits_takes_value() {
    case $1 in
        --page | --stretch | --limits | --compression | --out-dir | --format | --jobs | --bits) return 0 ;;
    esac
    return 1
}

# Sets COMPREPLY to the values of option $2 of command $1 that begin with $3, each after $4.
_quorril_fits_values() {
    local values=
    case $2 in
        --page) [[ $1 == load ]] && values=all ;;
        --stretch) values="linear zscale percentile sqrt log asinh" ;;
        --compression) values="balanced fast small" ;;
        --format) values="png tif pgm" ;;
        --bits) values="8 16 32" ;;
        --out-dir)
            _quorril_fits_files folder "$3" "$4"
            return
            ;;
    esac
    local value
    COMPREPLY=()
    for value in $values; do
        [[ $value == "$3"* ]] && COMPREPLY+=("$4$value")
    done
}

# Sets COMPREPLY to the folders and the files of kind $1 (fits, picture, saved or folder)
# whose names begin with $2, each after $3. Endings in any letter case, as the program
# takes them.
_quorril_fits_files() {
    local kind=$1 cur=$2 before=$3 name lower
    local fits='\.(fits|fit|fts)$' compressed='\.(fits|fit|fts)(\.(gz|bz2|z|fz))?$'
    local picture='\.(png|tif|tiff|pgm)$'
    COMPREPLY=()
    compopt -o filenames 2>/dev/null  # quoted as file names, a slash after a folder
    while IFS= read -r name; do
        lower=${name,,}
        if [[ -d $name ]] ||
            { [[ $kind == fits ]] && [[ $lower =~ $compressed ]]; } ||
            { [[ $kind == picture ]] && [[ $lower =~ $picture ]]; } ||
            { [[ $kind == saved ]] && [[ $lower =~ $fits ]]; }; then
            COMPREPLY+=("$before$name")
        fi
    done < <(compgen -f -- "$cur")
}

_quorril_fits() {
    local cword=$COMP_CWORD cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "info load save help --help --version" -- "$cur"))
        return
    fi
    local program=${COMP_WORDS[0]/#\~/$HOME} command=${COMP_WORDS[1]}
    if [[ $command == help || $command == --help || $command == -h ]]; then
        ((cword == 2)) && COMPREPLY=($(compgen -W "info load save" -- "$cur"))
        return
    fi
    [[ $command == info || $command == load || $command == save ]] || return

    # A value: after its option, after "OPTION =" (bash breaks words at =), or in "OPTION=".
    if [[ $cur == = ]] && _quorril_fits_takes_value "$prev"; then
        _quorril_fits_values "$command" "$prev" "" ""
        return
    fi
    if [[ $prev == = ]] && ((cword >= 3)) && _quorril_fits_takes_value "${COMP_WORDS[cword - 2]}"; then
        _quorril_fits_values "$command" "${COMP_WORDS[cword - 2]}" "$cur" ""
        return
    fi
    if [[ $cur == --*=* ]]; then
        _quorril_fits_values "$command" "${cur%%=*}" "${cur#*=}" "${cur%%=*}="
        return
    fi
    if _quorril_fits_takes_value "$prev" && [[ ${COMP_WORDS[cword - 2]} != = ]]; then
        _quorril_fits_values "$command" "$prev" "$cur" ""
        return
    fi

    # Which file name this word is: the names before it, less options and their values;
    # and whether --out-dir is anywhere on the line (then every name is a FITS file).
    local k=2 names=0 ended= batch= word
    while ((k < ${#COMP_WORDS[@]})); do
        word=${COMP_WORDS[k]}
        [[ $word == --out-dir || $word == --out-dir=* ]] && batch=1
        if ((k < cword)); then
            if [[ -n $ended || $word != -?* ]]; then
                ((names++))
            elif [[ $word == -- ]]; then
                ended=1
            elif _quorril_fits_takes_value "$word"; then
                # The value, and the = between them when bash broke the word there.
                [[ ${COMP_WORDS[k + 1]} == = ]] && ((k++))
                ((k++))
            fi
        fi
        ((k++))
    done
    if [[ -z $ended && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_quorril_fits_options "$program" "$command")" -- "$cur"))
        return
    fi
    case $command in
        info) _quorril_fits_files fits "$cur" "" ;;
        load)
            if [[ -n $batch ]] || ((names == 0)); then
                _quorril_fits_files fits "$cur" ""
            elif ((names == 1)); then
                _quorril_fits_files picture "$cur" ""
            fi
            ;;
        save)
            if ((names == 0)); then
                _quorril_fits_files picture "$cur" ""
            elif ((names == 1)); then
                _quorril_fits_files saved "$cur" ""
            fi
            ;;
    esac
}
complete -F _quorril_fits quorril-fits
