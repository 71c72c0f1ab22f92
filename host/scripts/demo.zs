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
// item bought, its price list and the tooltip (taken out of the simulation, never deleted) stay.
$enterShop = "new ScriptObject(Shop) { class = ShopMenu; superClass = Menu; }; $page = allocShallow(256); $search = allocDeepElsewhere(96);";
$buyItem = "$item = new ScriptObject() { class = ShopItem; superClass = Item; price = 12; }; $prices = allocDeep(48);";
$leaveShop = "new ScriptObject(ShopTip) { class = Tooltip; }; removeObject(ShopTip); free($search); free($page); Shop.delete();";

echo("--- tracing on; a first visit fills the shop's icon cache, kept for the session");
objectJournal(true);
$icons = allocDeepElsewhere(512);
eval($enterShop); eval($buyItem); eval($leaveShop);
echo("--- the journal holds ", objectJournalGetLineCount(), " lines:");
objectJournalPrintJournal();

echo("--- mark after the warm-up visit, then two visits with a mark between them");
objectRegistryMark();
eval($enterShop); eval($buyItem); eval($leaveShop);
objectRegistrySave($earlierRegistryFile);
objectRegistryMark();
eval($enterShop); eval($buyItem); eval($leaveShop);
objectJournal(false);

echo("--- what the last visit left behind, by allocation site, class and state:");
objectRegistryReport(10);
echo("--- saved ", objectJournalSave($journalFile), " journal lines, ",
     objectRegistrySave($registryFile), " registry rows, and the viewer page with ",
     objectViewerSave($pageFile), " blocks");
