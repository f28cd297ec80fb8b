// placeholder: the integrand and its table routines
