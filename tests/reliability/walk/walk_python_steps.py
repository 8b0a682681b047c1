"""The model walk's uses of the Python binding: one manager's objects (its
korvane.Manager, a Source, the iteration over pages under way, the latest
two pages and their strips() generators), and each step as a tuple the walk
compares with the model: (0, what it returned...), (1, status, condition,
or 0x10000 for none) for a KorvaneError, (2,) when a generator ended, (3,)
for a ValueError. Anything else raised is the walk's to report."""

import threading

import korvane

RETURNED, RAISED, STOPPED, VALUE_ERROR = 0, 1, 2, 3
NO_CONDITION = 0x10000
TIMEOUTS = (None, 0, -1, 4294967.295)


class Slot(object):
    def __init__(self, window):
        self.manager = korvane.Manager(window=window)
        # One Source for the episode: its pages share one turn counter.
        self.source = korvane.Source(self.manager)
        self.pages = None
        self.page = [None, None]
        self.strips = [None, None]

    def handle(self):
        return self.manager._handle

    def close(self):
        self.manager.close()
        # Let go with the manager closed: nothing more is sent.
        self.pages = None
        self.page = [None, None]
        self.strips = [None, None]

    def step(self, which, other_thread, name, show_ui, timeout, page):
        call = (self.open, self.close_source, self.next_page, self.close_pages, self.next_strip,
                self.end_page)[which]
        args = {0: (name,), 2: (show_ui, TIMEOUTS[timeout]), 4: (page,), 5: (page,)}.get(which, ())
        outcome = []

        def run():
            try:
                outcome.append((RETURNED,) + call(*args))
            except korvane.KorvaneError as error:
                condition = NO_CONDITION if error.condition is None else error.condition
                outcome.append((RAISED, error.status, condition))
            except StopIteration:
                outcome.append((STOPPED,))
            except ValueError:
                outcome.append((VALUE_ERROR,))
            except BaseException as error:  # the walk reports it
                outcome.append(error)

        if other_thread:
            thread = threading.Thread(target=run)
            thread.start()
            thread.join()
        else:
            run()
        if isinstance(outcome[0], BaseException):
            raise outcome[0]
        return outcome[0]

    def open(self, name):
        self.manager.open(name)
        return ()

    def close_source(self):
        self.source.close()
        return ()

    def next_page(self, show_ui, timeout):
        if self.pages is None:
            self.pages = self.source.pages(show_ui=bool(show_ui), timeout=timeout)
        try:
            page = next(self.pages)
        except BaseException:
            self.pages = None
            raise
        self.page = [page, self.page[0]]
        self.strips = [None, self.strips[0]]
        return (bytes(page.info),)

    def close_pages(self):
        pages, self.pages = self.pages, None
        pages.close()
        return ()

    def next_strip(self, which):
        if self.strips[which] is None:
            self.strips[which] = self.page[which].strips()
        try:
            strip = next(self.strips[which])
        except BaseException:
            self.strips[which] = None
            raise
        return (strip.compression, strip.bytes_per_row, strip.columns, strip.rows, strip.x_offset,
                strip.y_offset, len(strip.data), strip.data)

    def end_page(self, which):
        self.page[which].end()
        return ()
