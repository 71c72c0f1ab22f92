// A session in the stand-in host for the reader: objects and blocks that stay, some that go, a
// refusal; then the journal and the registry saved to $journalFile and $registryFile.
objectJournal(true);
new ScriptObject(Kept);           // stays: an object and its field block
new SimGroup(Team);
Team.delete();                    // goes, with its field block
$block = alloc(100);              // a plain block that stays
$gone = alloc(50);
free($gone);
new RefusedObject(Nope);          // refused, then released
newKeepRefused(RefusedObject);    // refused, and its block kept
new ScriptObject(Ghost);
removeObject(Ghost);              // out of the simulation, never deleted
reregister(Kept);                 // out of the simulation and in again, in place
objectJournal(false);
objectJournalSave($journalFile);
objectRegistrySave($registryFile);
