"""The pages the stand-in host with Zelvin loaded wrote (objectViewerSave), from the sessions of this folder."""
