# bash completion for storelift                            -*- shell-script -*-
#
# The options are whole words, the single-dash ones too, so every option is
# offered as it is spelled. The words that take a directory complete
# directories; the tool takes no operands, so a word that is not an option's
# value can only be another option.

_storelift() {
  local cur=${COMP_WORDS[COMP_CWORD]} option=
  ((COMP_CWORD > 0)) && option=${COMP_WORDS[COMP_CWORD - 1]}
  # bash splits "--data-directory=DIR" at the "=" (it is in COMP_WORDBREAKS):
  # find the option the value belongs to.
  if [[ $cur == "=" ]]; then
    cur=
  elif [[ $option == "=" ]] && ((COMP_CWORD > 1)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    option=${cur%%=*}
    cur=${cur#*=}
  fi
  COMPREPLY=()
  # Nothing may follow "--".
  local word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    [[ $word == "--" ]] && return
  done
  case $option in
    -DataDirectory | --data-directory)
      # One directory a line, so that a name with a space stays whole.
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --wait-timeout)
      # A number of seconds: nothing to offer.
      return
      ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W '-DataDirectory --data-directory -WhackNot --whack-not
    -TestWhack --test-whack -AllowIncrementalUpdates --status --dry-run --json
    --wait-timeout --verbose --quiet -h -help --help -V --version' -- "$cur")
}

complete -F _storelift storelift
