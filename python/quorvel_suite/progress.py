"""Progress of the module's long calls drawn as a tqdm bar, where tqdm is
installed: tqdm_bar() makes the callback that kramers_kronig,
exponential_transform, ensemble and many_tables.map_tables take as
progress=. Any callable progress(done, total) does as well."""
try:
    import tqdm as _tqdm
except ImportError:  # tqdm is optional
    _tqdm = None


def tqdm_bar(desc=None, **options):
    """A progress(done, total) callback that draws a tqdm bar (tqdm.tqdm with
    desc and the options given), closed when done reaches total. Raises
    ImportError when tqdm is not installed."""
    if _tqdm is None:
        raise ImportError(
            "tqdm_bar needs tqdm, which is not installed; give progress= a callable progress(done, total) instead"
        )
    bar = None

    def progress(done, total):
        nonlocal bar
        if bar is None:
            bar = _tqdm.tqdm(total=total, desc=desc, **options)
        bar.update(done - bar.n)
        if done >= total:
            bar.close()

    return progress
