"""How the benchmark scripts speak: a progress line on standard error under the script's
name, and a fatal one that ends the run."""

import sys


def speaker(prefix):
    """note(message) and die(message) for one script; die exits with 1."""

    def note(message):
        print(f"{prefix}: {message}", file=sys.stderr, flush=True)

    def die(message):
        note(message)
        sys.exit(1)

    return note, die
