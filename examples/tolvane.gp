# Plots the output of tolvane: the exponential transform F(tau) and the damped
# transform g(tau) F(tau) against tau.
#
#   gnuplot -c tolvane.gp TOLVANE_OUTPUT [PNG [BETA]]
#
# TOLVANE_OUTPUT is what tolvane wrote to standard output (tau, F, g, g F);
# PNG is the picture to write (default tolvane.png). Given BETA (the inverse
# temperature in the units of 1/omega), the detailed-balance mirror F(BETA -
# tau) is drawn over F: for a spectrum with S(-omega) = exp(-BETA omega)
# S(omega) the two coincide, and a panel beneath shows them on tau in
# [tau_min, BETA - tau_min] on a linear scale. The example test_skw.dat has
# BETA = 2. Without BETA the plot shows tolvane's curves alone.
if (ARGC < 1) {
    print "usage: gnuplot -c tolvane.gp TOLVANE_OUTPUT [PNG [BETA]]"
    exit status 2
}
data = ARG1
png = (ARGC >= 2 && strlen(ARG2) > 0) ? ARG2 : "tolvane.png"
mirror = (ARGC >= 3)
if (mirror) { beta = real(ARG3) }

set encoding utf8
set terminal pngcairo size 1000,750 noenhanced font "sans,11" linewidth 1.2
set output png
set grid lc rgb "#dddddd"
set lmargin at screen 0.10
stats data using 1 nooutput
taumin = STATS_min
taumax = STATS_max
set xrange [taumin:taumax]
set xlabel "τ (in the units of 1/ω of the table)"

if (mirror) {
    set multiplot title sprintf("tolvane: exponential transform of the table (%s)", data)
    set tmargin at screen 0.92
    set bmargin at screen 0.45
}
else {
    set title sprintf("tolvane: exponential transform of the table (%s)", data)
}
set logscale y
set logscale y2
set format y "1e%L"
set format y2 "1e%L"
set ytics nomirror
set y2tics
set ylabel "F(τ)  (log scale)"
set y2label "g(τ)·F(τ)  (log scale)"
set rmargin at screen 0.90
set key left center box opaque
if (mirror) {
    plot data using 1:2 with lines lw 2 lc rgb "#1f5fa8" title "F(τ) = ∫ S(ω) exp(−τω) dω", \
         data using (beta - $1):2 with lines dt 2 lw 1.5 lc rgb "#d0501a" \
             title sprintf("mirror F(β − τ), β = %g", beta), \
         data using 1:4 axes x1y2 with lines lw 2 lc rgb "#2a8a3a" title "g(τ)·F(τ), Gaussian resolution g (right axis)"
    unset logscale y
    unset logscale y2
    unset y2tics
    unset y2label
    set ytics mirror
    set format y "% g"
    set tmargin at screen 0.37
    set bmargin at screen 0.08
    set xrange [taumin:beta - taumin]
    set ylabel "F(τ)"
    set key top center box opaque
    set arrow 1 from beta/2, graph 0 to beta/2, graph 1 nohead dt 3 lc rgb "#777777"
    plot data using 1:2 with lines lw 2 lc rgb "#1f5fa8" title "F(τ)", \
         data using (beta - $1):2 with lines dt 2 lw 1.5 lc rgb "#d0501a" \
             title sprintf("F(β − τ); dotted: τ = β/2 = %g", beta/2)
    unset multiplot
}
else {
    plot data using 1:2 with lines lw 2 lc rgb "#1f5fa8" title "F(τ) = ∫ S(ω) exp(−τω) dω", \
         data using 1:4 axes x1y2 with lines lw 2 lc rgb "#2a8a3a" title "g(τ)·F(τ), Gaussian resolution g (right axis)"
}
