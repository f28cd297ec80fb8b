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
# [tau_min, BETA - tau_min] on a linear scale, with the asymmetry
# |F(tau) - F(BETA - tau)| / F(tau) on a log scale at the right (F(BETA - tau)
# interpolated between the rows, quadratically in log F). The example
# test_skw.dat has BETA = 2. Without BETA the plot shows tolvane's curves
# alone. (tolvane --temperature gives BETA, and the largest asymmetry over
# [0, BETA] from F itself.)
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
nrows = STATS_records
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
    # The rows in arrays, for F at BETA - tau between them: the grid is even,
    # so the row of a tau follows from the first two. Quadratic in log F
    # through the three nearest rows (linear in F where one is <= 0); NaN
    # outside the rows.
    array tt[nrows]
    array ff[nrows]
    stats data using (tt[int($0) + 1] = $1, ff[int($0) + 1] = $2, 0) nooutput
    step = (nrows > 1) ? tt[2] - tt[1] : 1.0
    near(x) = int(floor((x - tt[1]) / step + 0.5)) + 1
    centre(k) = (k < 2) ? 2 : ((k > nrows - 1) ? nrows - 1 : k)
    lagrange(a, b, c, t) = a * t * (t - 1) / 2 + b * (1 - t * t) + c * t * (t + 1) / 2
    f_at(x) = (nrows < 3 || x < tt[1] || x > tt[nrows]) ? NaN : \
        (kk = centre(near(x)), uu = (x - tt[kk]) / step, \
         (ff[kk - 1] > 0 && ff[kk] > 0 && ff[kk + 1] > 0) ? \
             exp(lagrange(log(ff[kk - 1]), log(ff[kk]), log(ff[kk + 1]), uu)) : \
             lagrange(ff[kk - 1], ff[kk], ff[kk + 1], uu))
    # Below 1e-16 the difference is the rounding of F: drawn there.
    asymmetry(t, f) = (t < 0 || t > beta) ? NaN : \
        ((aa = abs(f - f_at(beta - t)) / abs(f)) < 1e-16 ? 1e-16 : aa)
    stats data using 1:(asymmetry($1, $2)) nooutput
    largest = STATS_max_y
    # Room above the curve for the key; the rows' ten digits after the
    # point leave about 1e-10 of rounding.
    set logscale y2
    top = (largest > 1e-14) ? largest : 1e-14
    set y2range [1e-16:top * 10 ** (0.4 * log10(top / 1e-16))]
    set format y2 "1e%L"
    set y2tics
    set ytics nomirror
    set y2label "|F(τ) − F(β − τ)| / F(τ)  (log scale)"
    plot data using 1:2 with lines lw 2 lc rgb "#1f5fa8" title "F(τ)", \
         data using (beta - $1):2 with lines dt 2 lw 1.5 lc rgb "#d0501a" \
             title sprintf("F(β − τ); dotted: τ = β/2 = %g", beta/2), \
         data using 1:(asymmetry($1, $2)) axes x1y2 with lines lw 1.2 lc rgb "#7a3a9a" \
             title sprintf("asymmetry, 0 ≤ τ ≤ β (right axis; largest %.2g)", largest)
    unset multiplot
}
else {
    plot data using 1:2 with lines lw 2 lc rgb "#1f5fa8" title "F(τ) = ∫ S(ω) exp(−τω) dω", \
         data using 1:4 axes x1y2 with lines lw 2 lc rgb "#2a8a3a" title "g(τ)·F(τ), Gaussian resolution g (right axis)"
}
