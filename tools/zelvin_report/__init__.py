"""zelvin-report: the offline reader of Zelvin's saved journal and registry."""
