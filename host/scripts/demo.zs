// Zelvin on the stand-in host: trace a few blocks and objects, print the journal, then ask which
// blocks stayed behind and save both files for the offline report.
// Console lines (this script's echoes, Zelvin's messages, the journal) go to standard error;
// Zelvin's debug lines go to standard output. $journalFile and $registryFile name the saves.
echo("--- tracing on");
objectJournal(true);
objectRegistryMark();             // the report counts what is allocated from here on

new ScriptObject(Alpha);          // allocation, field block, onAdd, registerObject
new SimGroup(Team);
$block = alloc(48);               // a plain heap block
new RefusedObject(Nope);          // registration refused: result=0, then released
Alpha.delete();                   // onRemove, then the blocks go back
free($block);

echo("--- debug lines on standard output for one more object");
$Zelvin_debug_memory = 1;
$Zelvin_debug_objects = 1;
new SimSet(Beta);
Beta.delete();
$Zelvin_debug_memory = 0;
$Zelvin_debug_objects = 0;

echo("--- leaks: blocks that stay, an object taken out but never deleted, a refused one kept");
alloc(200); alloc(200); allocElsewhere(120);
new ScriptObject(Ghost);
removeObject(Ghost);
newKeepRefused(RefusedObject);

objectJournal(false);
echo("--- the journal holds ", objectJournalGetLineCount(), " lines:");
objectJournalPrintJournal();

echo("--- what stayed behind since the mark, by allocation site, class and state:");
objectRegistryReport(10);
echo("--- saved ", objectJournalSave($journalFile), " journal lines and ",
     objectRegistrySave($registryFile), " registry rows");
