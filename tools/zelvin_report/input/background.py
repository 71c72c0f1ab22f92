"""A long registry read in a process of its own while the journal replays in this one.

The two reads share nothing until both are done: the child reads the registry into its own
columns and interned texts, counts its rows by what the tables group them by (while this process
is still replaying, so that the summary need not), and sends them column by column (a few MB at a
time, never the whole registry pickled at once); the classes it numbered are numbered again here,
in the replay's own list. Where a child process cannot be had, or ends without an answer, the registry is read here
after all: the result is the same, only later.
"""
import multiprocessing
from array import array

from .lines import FileError
from .names import Names
from .registry import open_registry

PARALLEL_BYTES = 16 << 20   # a smaller registry reads faster than a process starts
_ARRAYS = ('address', 'length', 'site', 'cls', 'generation', 'time', 'stack', 'script', 'held_by')
_TEXTS = ('sites', 'stacks', 'scripts', 'held_bys')


class _Relayed(FileError):
    """A fault the child found, with the child's message."""

    def __init__(self, text):
        Exception.__init__(self, text)


def _child(path, conn):
    try:
        classes = Names()
        registry, read = open_registry(path, classes)
        read()
    except FileError as e:
        conn.send(('error', str(e)))
        conn.close()
        return
    from ..analysis.groups import fine_counts
    fine = fine_counts(registry)
    # as arrays at once: the child waits, holding them, until the replay here is done
    keys, counts = array('I', [n for key in fine for n in key]), array('I', fine.values())
    del fine
    conn.send(('ok', classes.texts))
    for name in _ARRAYS:
        # each column goes as soon as it is sent: the two processes never both hold the registry
        data = getattr(registry, name).tobytes()
        setattr(registry, name, None)
        conn.send_bytes(data)
        del data
    conn.send_bytes(bytes(registry.state))
    conn.send_bytes(bytes(registry.reach))
    for name in _TEXTS:
        conn.send(getattr(registry, name).texts)
    conn.send_bytes(keys.tobytes())
    conn.send_bytes(counts.tobytes())
    conn.close()


class Pending:
    """A registry being read by a child process; result() waits for it."""

    def __init__(self, registry, read):
        self.registry, self.read = registry, read
        self.process = None
        try:
            receive, send = multiprocessing.Pipe(duplex=False)
            self.process = multiprocessing.Process(target=_child, args=(registry.path, send), daemon=True)
            self.process.start()
            send.close()
            self.conn = receive
        except (OSError, ValueError, RuntimeError, ImportError):
            self.process = None

    def result(self):
        """The registry read whole, as read() leaves it; FileError for a fault in the file."""
        if self.process is None:
            return self.read()
        try:
            answer, payload = self.conn.recv()
            if answer == 'error':
                raise _Relayed(payload)
            columns = {}
            for name in _ARRAYS:
                columns[name] = array(getattr(self.registry, name).typecode)
                columns[name].frombytes(self.conn.recv_bytes())
            state = bytearray(self.conn.recv_bytes())
            reach = bytearray(self.conn.recv_bytes())
            texts = {name: self.conn.recv() for name in _TEXTS}
            keys, counts = array('I'), array('I')
            keys.frombytes(self.conn.recv_bytes())
            counts.frombytes(self.conn.recv_bytes())
        except (EOFError, OSError):
            self.stop()
            return self.read()
        finally:
            self.conn.close()
        self.stop()
        r = self.registry
        trans = array('I', map(r.classes.id, payload))
        for name, column in columns.items():
            setattr(r, name, column)
        r.cls = array('I', map(trans.__getitem__, r.cls))
        r.state = state
        r.reach = reach
        # the fine counts' keys, six numbers each, their class (the fourth) numbered here; kept as
        # arrays until the summary reads them, a tenth of the memory of their Counter
        keys[3::6] = array('I', map(trans.__getitem__, keys[3::6]))
        r.fine = (keys, counts)
        for name, names in texts.items():
            # the rows are read: nothing looks a text up any more
            getattr(r, name).texts = names
        return r

    def stop(self):
        if self.process is not None:
            if self.process.is_alive():
                self.process.terminate()
            self.process.join(10)
            self.process = None
