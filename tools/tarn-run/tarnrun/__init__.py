"""tarn-run's modules, which tarn_run.py (the entry beside this package)
runs: its command line, the run's steps, each a module that takes records
and returns one, the one decision of how the run ended (verdict.py) and
what prints it. They import each other as this package and the DOS
machines as the dosmachine package beside it."""
