#!/usr/bin/env zsh
# Types each line given after the completion directory into an interactive
# zsh that has only that directory's completions, presses Tab once, and
# prints the command line as the completion left it, one line per input.
# Runs without any startup file of the user's.
emulate -L zsh
zmodload zsh/zpty || exit 3
(( $# >= 1 )) || { print -u2 "usage: zsh-complete.zsh DIR LINE..."; exit 2 }
local directory=$1; shift
zpty shell zsh -f -i
zpty -w shell "PS1=''; fpath=(${(q)directory} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w shell "showline() { print -r -- \"LINE<\$BUFFER>\" > /dev/tty; BUFFER= }"
zpty -w shell "zle -N showline; bindkey '^X' showline; print READY"
local out
zpty -r shell out '*READY*READY*'
local line
for line in "$@"; do
  zpty -wn shell "$line"$'\t\x18'
  zpty -r shell out '*LINE<*>*'
  print -r -- "${${out##*LINE<}%%>*}"
done
zpty -d shell
