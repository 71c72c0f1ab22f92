"""The reader's analysis: the replay, the summary's figures and the diff."""
