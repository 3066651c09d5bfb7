# bash completion for varivez-cli

# GIF files (any letter case) and folders, one per line so that names with spaces stay whole.
_varivez_cli_gifs_and_folders()
{
    compopt -o filenames
    mapfile -t COMPREPLY < <(compgen -f -X '!*.[gG][iI][fF]' -- "$1"; compgen -d -- "$1")
}

_varivez_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        -j|--jobs)
            mapfile -t COMPREPLY < <(compgen -W "1 2 4 8 $(nproc 2>/dev/null)" -- "$cur")
            return
            ;;
        -o|--output)
            _varivez_cli_gifs_and_folders "$cur"
            return
            ;;
        --output-dir)
            compopt -o filenames
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--dry-run --recursive --quality --jobs --output --output-dir --force --json --quiet --best --lossless --help --version --" -- "$cur")
        return
    fi
    _varivez_cli_gifs_and_folders "$cur"
}
complete -F _varivez_cli varivez-cli
