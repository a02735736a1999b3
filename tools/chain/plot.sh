# shellcheck shell=bash disable=SC2034,SC2154
# (a part of tools/run-chain, which sources it: the globals set and read here are the driver's,
# and tools/lint.sh checks their use across the parts, on the driver read as one file)
# run-chain --plot DIR: the chain over time, DIR/progress.svg.

# The timeline's bars, one line per run: "ROW START END NAME LABEL" (the label in double
# quotes for gnuplot's data reader): every ended run from NAME.runs, a run going on from its
# watcher's file (to now), and for a program that an older driver ran (no NAME.runs) its latest
# run, from its log's start line to its outcome's time.
timeline_runs() {
  local name row=0 start end cores outcome how pid since now line
  printf -v now '%(%s)T' -1
  for name in basecheck stage1 resultsort $(status_seeds | sed 's/^/seed-/'); do
    local found=0
    if [[ -s $state/$name.runs ]]; then
      while read -r start end cores outcome; do
        [[ $start =~ ^[0-9]+$ && $end =~ ^[0-9]+$ && -n $cores ]] || continue
        [[ $cores == mpi ]] && cores="an MPI job" || cores="$cores core$( ((cores == 1)) || echo s)"
        echo "$row $start $end $name \"${outcome//\"/}, $cores\""
        found=1
      done <"$state/$name.runs"
    elif [[ -f $state/$name.outcome && -f $state/$name.log ]] &&
         line=$(grep -a "^-- .* run-chain: $name starts --" "$state/$name.log" | tail -n1) &&
         start=$(date -d "$(awk '{ print $2 " " $3 }' <<<"$line")" +%s 2>/dev/null); then
      end=$(stat -c %Y "$state/$name.outcome")
      ((end >= start)) && echo "$row $start $end $name \"$(outcome_of "$name" | tr -d '"')\"" && found=1
    fi
    read -r how pid since < <(run_state "$name")
    if [[ $how == running && $since =~ ^[0-9]+$ ]]; then
      echo "$row $since $now $name \"running\""
      found=1
    fi
    ((found)) && row=$((row + 1))
  done
}

plot_main() {
  [[ $# -eq 1 ]] || usage
  dir_argument "${1:-}" && shift
  [[ $# -ge 1 ]] || usage
  resolve_dir "$1"
  state="$dir/.chain"
  command -v gnuplot >/dev/null ||
    { echo "run-chain: gnuplot is not installed (Debian: apt-get install gnuplot-nox); no plot made" >&2; exit 1; }
  # gnuplot runs in DIR/.chain on fixed file names: no path is ever part of its commands, and
  # only the programs' own names (letters, digits and '-') and numbers are; the directory's
  # name reaches it as the data ARG1 of `gnuplot -c`, the outcomes as data in its data file.
  local file name plots="" svg="$dir/progress.svg" runs first last offset zone rows
  runs=$(timeline_runs)
  for file in "$state"/*.progress; do
    # shellcheck disable=SC2015  # skipped unless a file with two progress lines
    [[ -f $file ]] && (($(grep -c -E "^[0-9]+ ${PROGRESS_LINE#^}" "$file") >= 2)) || continue
    name=${file##*/}; name=${name%.progress}
    [[ $name =~ ^(basecheck|stage1|resultsort|seed-[1-4]-[1-4])$ ]] || continue
    plots+="${plots:+, }'$name.progress' using (\$1 + offset):2 with lines title '$name longest', '$name.progress' using (\$1 + offset):3 with lines dashtype 2 title '$name shortest'"
  done
  if [[ -z $runs && -z $plots ]]; then
    echo "run-chain: nothing to draw in $dir: no program has run there and no program left two progress lines" >&2
    exit 1
  fi
  # the time axis: from the first start (or progress line) to the last end, in local time
  read -r first last < <({
      [[ -n $runs ]] && awk '{ print $2; print $3 }' <<<"$runs"
      [[ -n $plots ]] && cat "$state"/*.progress 2>/dev/null | awk 'NF == 3 && $1 ~ /^[0-9]+$/ { print $1 }'
    } | sort -n | sed -n '1p;$p' | paste -sd ' ')
  [[ -n $last ]] || last=$first
  # some room on either side, and at least 10 s in all
  local pad=$(( (last - first) / 40 + 1 ))
  ((last - first < 10)) && pad=$(( (10 - last + first) / 2 + 1 ))
  first=$((first - pad)) last=$((last + pad))
  zone=$(date +%z)
  offset=$(( (${zone:0:1}1) * (10#${zone:1:2} * 3600 + 10#${zone:3:2} * 60) ))
  local format='%H:%M:%S'
  ((last - first > 7200)) && format='%H:%M'
  ((last - first > 172800)) && format='%m-%d\n%H:%M'
  rows=0
  [[ -n $runs ]] && { awk -v span=$((last - first)) -v offset="$offset" '{
        half = ($3 - $2) / 2; if (half < span / 400) half = span / 400
        label = $0; sub(/^[^"]*/, "", label)
        printf "%d %.2f %.2f %s %s\n", $1, $2 + offset + half, half, $4, label }' <<<"$runs" >"$state/plot-timeline.dat"
      rows=$(($(awk '{ print $1 }' <<<"$runs" | sort -n | tail -n1) + 1)); }
  local partial="progress.svg.tmp-$BASHPID" panels=$(( (rows > 0) + (${#plots} > 0) ))
  local temporary="$dir/$partial"
  local height=$((panels == 2 ? 300 + 25 * rows + 450 : (rows > 0 ? 200 + 25 * rows : 600)))
  {
    cat <<GNUPLOT
set terminal svg size 1200,$height dynamic
set output '../$partial'
offset = $offset
set xdata time
set timefmt '%s'
set format x "$format"
set xrange [$((first + offset)):$((last + offset))]
set xlabel sprintf('local time, from %s', strftime('%Y-%m-%d %H:%M', $((first + offset))))
set lmargin 12
set rmargin $([[ -n $plots ]] && echo 28 || echo 6)
GNUPLOT
    ((panels == 2)) && echo "set multiplot layout 2,1 title 'The chain in '.ARG1 noenhanced"
    ((panels == 1)) && echo "set title 'The chain in '.ARG1 noenhanced"
    if ((rows > 0)); then
      cat <<GNUPLOT
set yrange [-0.7:$rows - 0.3]
set ytics scale 0
set key off
set ylabel ''
set grid x
plot 'plot-timeline.dat' using 2:1:3:(0.3):ytic(4) with boxxyerror fill solid 0.5 lc rgb '#4a7ebb' notitle, \
     '' using (\$2 - \$3):1:5 with labels left offset 0,0.9 font ',9' noenhanced notitle
set ytics autofreq scale 1
set autoscale y
unset grid
GNUPLOT
    fi
    if [[ -n $plots ]]; then
      cat <<GNUPLOT
set ylabel 'word length'
set key outside right
plot $plots
GNUPLOT
    fi
    ((panels == 2)) && echo "unset multiplot"
  } >"$state/plot.gp"
  # a warning of gnuplot's is a failure too: the picture may not show what it should
  if ! { (cd "$state" && gnuplot -c plot.gp "$dir" >/dev/null); } 2>"$state/plot.err" ||
     [[ -s $state/plot.err ]]; then
    cat "$state/plot.err" >&2
    rm -f "$temporary" "$state/plot.gp" "$state/plot-timeline.dat" "$state/plot.err"
    echo "run-chain: gnuplot failed; no plot made" >&2
    exit 1
  fi
  rm -f "$state/plot.gp" "$state/plot-timeline.dat" "$state/plot.err"
  sync "$temporary" && mv -f "$temporary" "$svg" && echo "run-chain: plot written to $svg"
}
