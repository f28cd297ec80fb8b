# Plots the output of quorvel: chi'(w) against the pole w.
#
#   gnuplot -c quorvel.gp QUORVEL_OUTPUT [PNG [W0 GAMMA WP2]]
#
# QUORVEL_OUTPUT is what quorvel wrote to standard output (label, w, chi'(w));
# PNG is the picture to write (default quorvel.png). Given the three
# parameters of a damped oscillator, chi''(w) = WP2 GAMMA w / ((W0^2 - w^2)^2
# + GAMMA^2 w^2), the script draws its closed-form partner
#   chi'(w) = WP2 (W0^2 - w^2) / ((W0^2 - w^2)^2 + GAMMA^2 w^2)
# beside quorvel's values and the difference on a log scale beneath; the
# example test.dat is such an oscillator: 2 0.5 2.25. For a table of your own
# leave them out: the plot then shows quorvel's curve alone.
if (ARGC < 1) {
    print "usage: gnuplot -c quorvel.gp QUORVEL_OUTPUT [PNG [W0 GAMMA WP2]]"
    exit status 2
}
data = ARG1
png = (ARGC >= 2 && strlen(ARG2) > 0) ? ARG2 : "quorvel.png"
oscillator = (ARGC >= 5)

set encoding utf8
set terminal pngcairo size 1000,750 noenhanced font "sans,11" linewidth 1.2
set output png
set grid lc rgb "#dddddd"
set key bottom right box opaque
set xlabel "pole w (in the units of ω of the table)"
set lmargin at screen 0.10
set rmargin at screen 0.97
set autoscale xfix

if (oscillator) {
    w0 = real(ARG3); gamma = real(ARG4); wp2 = real(ARG5)
    partner(w) = wp2 * (w0*w0 - w*w) / ((w0*w0 - w*w)**2 + (gamma*w)**2)
    set multiplot title sprintf("quorvel: Kramers-Kronig partner of %s", data)
    set tmargin at screen 0.92
    set bmargin at screen 0.40
    set format x ""
    unset xlabel
}
else {
    set title sprintf("quorvel: Kramers-Kronig partner of the table (%s)", data)
}
set ylabel "χ'(w)"
set samples 2000
if (oscillator) {
    plot data using 2:3 with lines lw 2 lc rgb "#1f5fa8" title "quorvel", \
         partner(x) with lines dt 2 lw 1.5 lc rgb "#d0501a" \
             title sprintf("closed form: damped oscillator ω0 = %g, γ = %g, ωp² = %g", w0, gamma, wp2)
    set tmargin at screen 0.36
    set bmargin at screen 0.08
    set format x "% g"
    set xlabel "pole w (in the units of ω of the table)"
    set ylabel "|quorvel − closed form|"
    set logscale y
    set format y "1e%L"
    set key top right
    plot data using 2:(abs($3 - partner($2))) with lines lc rgb "#333333" \
         title "difference (log scale)"
    unset multiplot
}
else {
    plot data using 2:3 with lines lw 2 lc rgb "#1f5fa8" title "quorvel: χ'(w)"
}
