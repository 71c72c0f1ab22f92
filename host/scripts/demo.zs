// Zelvin on the stand-in host: a leak hunt. A visit to the shop (enter it, leave it) should leave
// nothing behind; the hunt shows what each visit leaves, which script objects, from which code path.
// Console lines (this script's echoes, Zelvin's messages, the journal) go to standard error;
// Zelvin's debug lines go to standard output. $journalFile, $registryFile, $earlierRegistryFile and
// $pageFile name the saves.
echo("--- Zelvin's debug lines, on standard output, for one object");
$Zelvin_debug_memory = 1;
$Zelvin_debug_objects = 1;
new SimSet(Beta);
Beta.delete();
$Zelvin_debug_memory = 0;
$Zelvin_debug_objects = 0;

// A visit to the shop, run through eval so that every visit runs the same statements (a string
// holds one line). Leaving the shop deletes its menu and frees the page and search buffers, but the
// item bought (with its price list) and the tooltip (taken out of the simulation, never deleted)
// stay. The buffers and the price list come through the host's three call paths to one site.
$enterShop = "new ScriptObject(Shop) { class = ShopMenu; superClass = Menu; }; $page = allocShallow(256); $search = allocDeepElsewhere(96);";
$buyItem = "$item = new ScriptObject() { class = ShopItem; superClass = Item; price = 12; }; $prices = allocDeep(48);";
$leaveShop = "new ScriptObject(ShopTip) { class = Tooltip; }; removeObject(ShopTip); free($search); free($page); Shop.delete();";

echo("--- tracing on, 4 return addresses per allocation; a first visit fills the shop's icon cache");
$Zelvin_stack_depth = 4;
objectJournal(true);
$icons = allocDeepElsewhere(512);
eval($enterShop); eval($buyItem); eval($leaveShop);
echo("--- the journal holds ", objectJournalGetLineCount(), " lines:");
objectJournalPrintJournal();

echo("--- mark 1 after the warm-up visit; visit 2; the registry saved; mark 2; visit 3");
objectRegistryMark("after the warm-up");
eval($enterShop); eval($buyItem); eval($leaveShop);
objectRegistrySave($earlierRegistryFile);
objectRegistryMark("after visit 2");
eval($enterShop); eval($buyItem); eval($leaveShop);
objectJournal(false);

echo("--- what stayed behind since the first mark, by script identity, class and state:");
objectRegistryReport(10, 1, script);
echo("--- what the last visit left behind, by allocation stack, class and state:");
objectRegistryReport(10, 2, stack);
echo("--- lost or still held: a scan of what stayed behind since the first mark, by script identity");
wipeStack();   // the host's own stale stack slots (see host/builtins/planted.cpp)
objectRegistryScan(10, 1, script);
// A mark after the last visit closes its interval: the verdict (the reader's and the page's) takes
// the two intervals between marks 1 and 3.
objectRegistryMark("after visit 3");
echo("--- saved ", objectJournalSave($journalFile), " journal lines, ",
     objectRegistrySave($registryFile), " registry rows, and the viewer page with ",
     objectViewerSave($pageFile), " blocks");
