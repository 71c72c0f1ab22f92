"""Byte counts as people read them."""


def format_bytes(n):
    """`n` bytes as "512 B", "1.5 KiB", "3.2 MiB" or "1.1 GiB"."""
    if n < 1024:
        return '%d B' % n
    for unit in ('KiB', 'MiB', 'GiB'):
        n /= 1024.0
        if n < 1024 or unit == 'GiB':
            return '%.1f %s' % (n, unit)
