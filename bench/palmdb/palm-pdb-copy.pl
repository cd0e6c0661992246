#!/usr/bin/perl
# Loads a Palm database with Palm::PDB and writes it again, the peer that
# compare-with-palm-pdb.sh times against `quavette copy`.
# Usage: palm-pdb-copy.pl SOURCE DESTINATION
use strict;
use warnings;
use Palm::PDB;
use Palm::Raw;

# Palm::Raw takes every record database by itself; resource databases too
# only when asked.
Palm::PDB::RegisterPRCHandlers("Palm::Raw", "");

die "usage: palm-pdb-copy.pl SOURCE DESTINATION\n" unless @ARGV == 2;
my ($source, $destination) = @ARGV;
my $pdb = Palm::PDB->new;
$pdb->Load($source);
$pdb->Write($destination);
