"""Interned texts: a column of a million rows holds small numbers into one list of its distinct texts."""
from array import array


class Names:
    """Distinct texts, each with its number in order of first use; `texts[0]` is given at creation."""

    def __init__(self, first=''):
        self.texts = [first]
        self.ids = {first: 0}

    def id(self, text):
        n = self.ids.get(text)
        if n is None:
            n = self.ids[text] = len(self.texts)
            self.texts.append(text)
        return n

    def column(self, texts):
        """The numbers of a column of texts, as an array."""
        ids = self.ids
        for text in dict.fromkeys(texts):
            if text not in ids:
                ids[text] = len(self.texts)
                self.texts.append(text)
        return array('I', map(ids.__getitem__, texts))
