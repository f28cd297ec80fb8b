# Plots a run of marlith: the noisy kept rows (fort.42) against the clean
# spectrum, and the transform of the noisy rows against that of the clean one.
#
#   gnuplot -c marlith.gp FORT42 MARLITH_OUTPUT [PNG [CLEAN_TABLE [TOLVANE_OUTPUT]]]
#
# FORT42 is the side file of the run (omega, noisy S, deviate), MARLITH_OUTPUT
# what marlith wrote to standard output (the statistics record, then tau, F,
# g, g F); PNG is the picture to write (default marlith.png). CLEAN_TABLE, the
# table marlith read (omega and S in its first two columns), is drawn under
# the noisy rows; TOLVANE_OUTPUT, tolvane's transform of a clean table, beside
# marlith's transform. Either may be left out or given as "" for a plot of
# marlith's own curves. Values at or below 0 have no place on the log scales.
if (ARGC < 2) {
    print "usage: gnuplot -c marlith.gp FORT42 MARLITH_OUTPUT [PNG [CLEAN_TABLE [TOLVANE_OUTPUT]]]"
    exit status 2
}
noisy = ARG1
data = ARG2
png = (ARGC >= 3 && strlen(ARG3) > 0) ? ARG3 : "marlith.png"
clean = (ARGC >= 4) ? ARG4 : ""
plain = (ARGC >= 5) ? ARG5 : ""

set encoding utf8
set terminal pngcairo size 1000,750 noenhanced font "sans,11" linewidth 1.2
set output png
set grid lc rgb "#dddddd"
set autoscale xfix
set lmargin at screen 0.10
set rmargin at screen 0.97
set multiplot title sprintf("marlith: noisy copy of the table (%s) and its transform", noisy)

set tmargin at screen 0.92
set bmargin at screen 0.55
set logscale y
set format y "1e%L"
set xlabel "ω (in the units of the table)"
set ylabel "S(ω)  (log scale)"
set key top left box opaque
if (strlen(clean) > 0) {
    plot clean using 1:2 with lines lw 1.5 lc rgb "#333333" title sprintf("clean spectrum (%s)", clean), \
         noisy using 1:2 with points pt 7 ps 0.45 lc rgb "#d0501a" title "noisy kept rows (fort.42; values ≤ 0 not shown)"
}
else {
    plot noisy using 1:2 with points pt 7 ps 0.45 lc rgb "#d0501a" title "noisy kept rows (fort.42; values ≤ 0 not shown)"
}

set tmargin at screen 0.45
set bmargin at screen 0.08
set xlabel "τ (in the units of 1/ω of the table)"
set ylabel "F(τ)  (log scale)"
set key top left box opaque
if (strlen(plain) > 0) {
    plot data every ::1 using 1:2 with lines lw 2 lc rgb "#d0501a" title "marlith: transform of the noisy rows", \
         plain using 1:2 with lines dt 2 lw 1.5 lc rgb "#1f5fa8" title sprintf("tolvane: transform of the clean table (%s)", plain)
}
else {
    plot data every ::1 using 1:2 with lines lw 2 lc rgb "#d0501a" title "marlith: transform of the noisy rows"
}
unset multiplot
