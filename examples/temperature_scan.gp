# Plots the window scan of tolvane or marlith --temperature --window-scan:
# beta against the half width x of the symmetric window -x <= omega <= x,
# with the asymmetry of each window's reading on a log scale at the right.
#
#   gnuplot -c temperature_scan.gp SCAN_OUTPUT [PNG [BETA]]
#
# SCAN_OUTPUT is what the program wrote to standard output: the report's
# records (a name first), which the plot passes over, then one row per window,
# x first and beta second (marlith --ensemble: the mean of beta, with its
# standard error in field 6 drawn as error bars). PNG is the picture to write
# (default temperature_scan.png). Given BETA, the known inverse temperature,
# a panel beneath shows |beta - BETA|/BETA on a log scale (the rows' 11
# digits put its floor at 1e-11): the plateau that the published analyses
# take is where it stays there.
if (ARGC < 1) {
    print "usage: gnuplot -c temperature_scan.gp SCAN_OUTPUT [PNG [BETA]]"
    exit status 2
}
data = ARG1
png = (ARGC >= 2 && strlen(ARG2) > 0) ? ARG2 : "temperature_scan.png"
known = (ARGC >= 3)
if (known) { beta0 = real(ARG3) }

set encoding utf8
set terminal pngcairo size 1000,750 noenhanced font "sans,11" linewidth 1.2
set output png
set grid lc rgb "#dddddd"
set lmargin at screen 0.10
set rmargin at screen 0.88
# The scan's rows are those whose first field is a number.
stats data using 1:2 nooutput
set xrange [STATS_min_x:STATS_max_x]
# marlith --ensemble's rows hold six fields, the others four.
ensemble = int(system(sprintf("tail -n 1 '%s' | wc -w", data))) >= 6

if (known) {
    set multiplot title sprintf("window scan of the temperature (%s)", data)
    set tmargin at screen 0.92
    set bmargin at screen 0.40
    set format x ""
} else {
    set title sprintf("window scan of the temperature (%s)", data)
    set xlabel "x: the window −x ≤ ω ≤ x"
}
set ylabel "β"
set y2label "asymmetry of the window's reading"
set logscale y2
set format y2 "%.0e"
set y2tics
set ytics nomirror
set key top right
if (ensemble) {
    plot data using 1:2:6 with yerrorlines lc rgb "#1f5fbf" pt 7 ps 0.6 title "mean β ± standard error", \
         data using 1:4 axes x1y2 with lines lc rgb "#bf5f1f" dt 2 title "mean asymmetry"
} else {
    if (known) {
        plot data using 1:2 with linespoints lc rgb "#1f5fbf" pt 7 ps 0.6 title "β of the window", \
             beta0 with lines lc rgb "#333333" dt 3 title sprintf("β = %g", beta0), \
             data using 1:4 axes x1y2 with lines lc rgb "#bf5f1f" dt 2 title "asymmetry"
    } else {
        plot data using 1:2 with linespoints lc rgb "#1f5fbf" pt 7 ps 0.6 title "β of the window", \
             data using 1:4 axes x1y2 with lines lc rgb "#bf5f1f" dt 2 title "asymmetry"
    }
}
if (known) {
    unset title
    set tmargin at screen 0.37
    set bmargin at screen 0.08
    set format x "%g"
    set xlabel "x: the window −x ≤ ω ≤ x"
    unset y2label
    unset y2tics
    unset logscale y2
    set logscale y
    set format y "%.0e"
    set ylabel "|β − β0|/β0"
    # The rows print beta to 11 digits: below 1e-11 the difference is drawn
    # on the bottom edge.
    set yrange [1e-11:*]
    plot data using 1:(abs($2 - beta0) / beta0 > 1e-11 ? abs($2 - beta0) / beta0 : 1e-11) \
         with linespoints lc rgb "#1f5fbf" pt 7 ps 0.6 notitle
    unset multiplot
}
