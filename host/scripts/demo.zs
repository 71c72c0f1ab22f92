// Zelvin on the stand-in host: trace a few blocks and objects, then print the journal.
// Console lines (this script's echoes, Zelvin's messages, the journal) go to standard error;
// Zelvin's debug lines go to standard output.
echo("--- tracing on");
objectJournal(true);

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

objectJournal(false);
echo("--- the journal holds ", objectJournalGetLineCount(), " lines:");
objectJournalPrintJournal();
