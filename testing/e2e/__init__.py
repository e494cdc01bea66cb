"""The end-to-end harness every driver imports (the tests' CMake registration puts testing/ on
PYTHONPATH): `common` (waiting with a bound, Wine commands, starting a device server, the failure
that leaves a picture behind), `xgetimage` (exact pixels of an X display), `viewer` (the viewer's
run: its probe, registry, process, pictures and input) and `browser` (the web console's page in
headless Chromium).
"""
