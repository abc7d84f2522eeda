"""The listing half of the side-by-side run: fixtures and the pairs to time."""

from pathlib import Path


def fixtures(scratch: Path) -> None:
    """Makes the listing images in `scratch` once; later runs reuse them."""


def pairs(scratch: Path, reader: Path) -> list:
    """(label, Morvane's command, the peer's command, goal ratio) for each listing pair."""
    return []
