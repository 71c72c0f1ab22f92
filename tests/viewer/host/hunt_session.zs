// A leak hunt as a modder makes one, for the viewer's verdict: five visits to a shop, a mark after
// each. A visit makes and frees buffers and a menu (churn), and leaves behind a price list and a
// stock list (plain blocks from two call paths), a tooltip taken out of the simulation and never
// deleted, and a loot bag kept (a named object of a script class). The first visit also fills an
// icon cache (before mark 1), the second a font cache (it then holds); visits 3 and 5 leave a burst.
// $journalFile, $registryFile and $pageFile name the saves.
$Zelvin_stack_depth = 8;
$visit = "new ScriptObject(Shop) { class = ShopMenu; superClass = Menu; }; $page = allocShallow(256); $search = allocDeepElsewhere(96); $prices = allocDeep(72); $stock = allocDeepElsewhere(72); new ScriptObject(ShopTip) { class = Tooltip; }; removeObject(ShopTip); new ScriptObject(Loot) { class = LootBag; }; free($search); free($page); Shop.delete();";
objectJournal(true);
$icons = allocShallow(512);
eval($visit);
objectRegistryMark("after the warm-up");
$fonts = alloc(900);
eval($visit);
objectRegistryMark("after visit 2");
$burst = allocElsewhere(40);
eval($visit);
objectRegistryMark("after visit 3");
eval($visit);
objectRegistryMark("after visit 4");
$burst = allocElsewhere(40);
eval($visit);
objectRegistryMark("after visit 5");
objectJournal(false);
echo("journal=", objectJournalSave($journalFile));
echo("registry=", objectRegistrySave($registryFile));
echo("page=", objectViewerSave($pageFile));
