echo("from file");
// a comment line
$fromFile = 2;
