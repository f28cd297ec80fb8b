# Plots a run of marlith: the noisy kept rows (fort.42) against the clean
# spectrum, and the transform of the noisy rows against the noise-free
# transform of the same thinned table and window.
#
#   gnuplot -c marlith.gp FORT42 MARLITH_OUTPUT [PNG [CLEAN_TABLE [NOISE_FREE_OUTPUT]]]
#
# FORT42 is the side file of the run (omega, noisy S, deviate), MARLITH_OUTPUT
# what marlith wrote to standard output (the statistics record, then tau, F,
# g, g F); PNG is the picture to write (default marlith.png). CLEAN_TABLE, the
# table marlith read (omega and S in its first two columns), is drawn under
# the noisy rows. NOISE_FREE_OUTPUT is what marlith --noise-free writes with
# the same table and options: the transform of the same kept rows without the
# noise, drawn beside the noisy one, with their relative difference at the
# right. Either may be left out or given as "" for a plot of marlith's own
# curves. The noisy rows at or below 0, which have no place on the log scale,
# are drawn on its bottom edge and counted in the key.
if (ARGC < 2) {
    print "usage: gnuplot -c marlith.gp FORT42 MARLITH_OUTPUT [PNG [CLEAN_TABLE [NOISE_FREE_OUTPUT]]]"
    exit status 2
}
noisy = ARG1
data = ARG2
png = (ARGC >= 3 && strlen(ARG3) > 0) ? ARG3 : "marlith.png"
clean = (ARGC >= 4) ? ARG4 : ""
quiet = (ARGC >= 5) ? ARG5 : ""

set encoding utf8
set terminal pngcairo size 1000,750 noenhanced font "sans,11" linewidth 1.2
set output png
set grid lc rgb "#dddddd"
set autoscale xfix
set lmargin at screen 0.10
set rmargin at screen 0.90
set multiplot title sprintf("marlith: noisy copy of the table (%s) and its transform", noisy)

# The bottom edge of the log scale: a third of the smallest positive value
# drawn; the rows at or below 0 stand on it.
stats noisy using ($2 > 0 ? $2 : NaN) nooutput
lowest = STATS_min
nrows = STATS_records + STATS_invalid
stats noisy using ($2 <= 0 ? 1 : 0) nooutput
nonpositive = int(STATS_sum)
if (strlen(clean) > 0) {
    stats clean using ($2 > 0 ? $2 : NaN) nooutput
    if (STATS_min < lowest) { lowest = STATS_min }
}
edge = lowest / 3

set tmargin at screen 0.92
set bmargin at screen 0.55
set logscale y
set yrange [edge:*]
set format y "1e%L"
set xlabel "ω (in the units of the table)"
set ylabel "S(ω)  (log scale)"
set key top left box opaque
below = sprintf("%d of the %d noisy rows ≤ 0, drawn on the bottom edge", nonpositive, nrows)
if (strlen(clean) > 0) {
    plot clean using 1:2 with lines lw 1.5 lc rgb "#333333" title sprintf("clean spectrum (%s)", clean), \
         noisy using 1:($2 > 0 ? $2 : NaN) with points pt 7 ps 0.45 lc rgb "#d0501a" title "noisy kept rows (fort.42)", \
         noisy using 1:($2 <= 0 ? edge : NaN) with points pt 9 ps 0.8 lc rgb "#7a3a9a" title below
}
else {
    plot noisy using 1:($2 > 0 ? $2 : NaN) with points pt 7 ps 0.45 lc rgb "#d0501a" title "noisy kept rows (fort.42)", \
         noisy using 1:($2 <= 0 ? edge : NaN) with points pt 9 ps 0.8 lc rgb "#7a3a9a" title below
}

set tmargin at screen 0.45
set bmargin at screen 0.08
set yrange [*:*]
set xlabel "τ (in the units of 1/ω of the table)"
set ylabel "F(τ)  (log scale)"
set key top left box opaque
if (strlen(quiet) > 0) {
    # The noise-free F by the tau of its row (both runs have one grid: the
    # row whose tau matches, else NaN).
    stats quiet every ::1 using 1 nooutput
    nq = STATS_records
    array qt[nq]
    array qf[nq]
    stats quiet every ::1 using (qt[int($0) + 1] = $1, qf[int($0) + 1] = $2, 0) nooutput
    qstep = (nq > 1) ? qt[2] - qt[1] : 1.0
    qrow(x) = int(floor((x - qt[1]) / qstep + 0.5)) + 1
    quiet_at(x) = (kk = qrow(x), (kk < 1 || kk > nq) ? NaN : (abs(qt[kk] - x) <= 1e-6 * abs(qstep) ? qf[kk] : NaN))
    set ytics nomirror
    set y2tics
    set y2label "(noisy − noise-free) / noise-free"
    plot data every ::1 using 1:2 with lines lw 2 lc rgb "#d0501a" title "marlith: transform of the noisy rows", \
         quiet every ::1 using 1:2 with lines dt 2 lw 1.5 lc rgb "#1f5fa8" \
             title sprintf("noise-free transform of the same kept rows and window (%s)", quiet), \
         data every ::1 using 1:(($2 - quiet_at($1)) / quiet_at($1)) axes x1y2 with lines lw 1 lc rgb "#7a3a9a" \
             title "relative difference (right axis)"
}
else {
    plot data every ::1 using 1:2 with lines lw 2 lc rgb "#d0501a" title "marlith: transform of the noisy rows"
}
unset multiplot
