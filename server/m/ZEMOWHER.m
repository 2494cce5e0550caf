ZEMOWHER ;WHMR - error and refusal texts of every routine
 ;;1.0
 ; Each code names one text, used by exactly the routines that refuse for that reason. A caller
 ; appends the value it refuses (after a blank) where the text ends in ":" or a noun; client
 ; text is never part of a code.
 quit
 ;
 ; Returns the text of error code, or "" for an unknown code.
TEXT(code) ;
 new i,line
 for i=1:1 set line=$piece($text(ERRORS+i),";;",2) quit:line=""  quit:$piece(line,"^")=code
 quit $piece(line,"^",2,99)
 ;
 ; Error texts: code^text.
ERRORS ;
 ;;NOKEY^You do not hold the key this needs:
 ;;EMPTYKEY^empty subscript text
 ;;ENDCOMMA^subscript text ends with a comma
 ;;TOOMANYSUBS^more than 31 subscripts
 ;;SEPARATOR^subscripts must be separated by one comma
 ;;UNBALANCED^unbalanced quotes in subscript text
 ;;NOTNUMBER^subscript is neither a quoted string nor a canonical number
 ;;NOLIST^list item without a list parameter
 ;;NOCALL^no call in progress
 ;;BADTABLE^bad entry point in the procedure table
 ;;NOSEED^the seed routine is missing
 ;;NOREPL^this database does not replicate
 ;;OPENTP^the procedure left a transaction open; it was rolled back
 ;;LONGKEY^subscript text too long
 ;;PARAMCOUNT^the procedure takes
 ;;PARAMKIND^parameter
 ;;LONGPARAM^is longer than
 ;;NOTCHR^is not one character
 ;;NOTLIST^must not be a list
 ;;MANYITEMS^more than
 ;;LONGITEMKEY^a key is longer than
 ;;LONGITEMVAL^a value is longer than
 ;;BADRPT^no such report type:
 ;;NOLONGLIST^not a file with a long list:
 ;;BADDIR^the direction must be 1 or -1
 ;;BADPAGECOUNT^the count must be a whole number from 1 to 1000
 ;;LONGSTART^the start text is longer than 200 characters
 ;;BADFILE^unknown file:
 ;;BADFIELD^unknown field:
 ;;BADNUMBER^the number must be * or a whole number from 1 to 999999
 ;;NOTSERVED^the lister does not list this file:
 ;;FIELDNOTSERVED^the lister does not list this field of the file:
 ;;PIECENOTSERVED^the screen tests a piece the lister does not screen on for this file:
 ;;OVERCAP^the number must be a whole number no larger than
 ;;LONGLOOK^the lookup text is longer than 200 characters
 ;;REFUSED^screen refused:
 ;;NOTIF^only an I command is allowed
 ;;NOARG^the I command needs one space and an argument
 ;;TRAILING^unexpected text
 ;;NOCLOSE^a closing parenthesis is missing
 ;;NOPIECE^only $P of the zero node is allowed
 ;;NOTZERO^only the naked zero node ^(0) is allowed
 ;;NOTCARET^the delimiter must be U or a quoted caret
 ;;NOTPIECE^the piece must be a whole number from 1 to 999
 ;;NOQUOTE^a closing quote is missing
 ;;NOLITERAL^= must be followed by a number or a quoted string
 ;;TOODEEP^parentheses nested too deep
 ;;NOTYOU^the user number is not the caller's
 ;;BADTYPE^the report type code must be P or R
 ;;NOENTRY^no such report definition entry
 ;;NOTOWNER^the entry belongs to another user
 ;;SAVED^a saved report definition is not deleted
 ;;NOTFILABLE^this field cannot be filed:
 ;;FLDCARET^must not hold "^". Field
 ;;FLDLONG^is longer than 200 characters. Field
 ;;VALLONG^is longer than 200 characters.
 ;;VALYES^takes only 1 (yes).
 ;;VALYESNO^takes only 1 (yes) or 0 (no).
 ;;VALDATES^takes two FileMan dates, the begin and the end, joined by "^".
 ;;VALCODE^is not one of the item's codes.
 ;;VALENTRY^is not an entry of the item's file.
 ;;VALRANGE^is not a valid range.
 ;;BADBOOL^must be 1 (yes) or 0 (no). Field
 ;;BADCOUNTTYPE^the count type must be T, S or D
 ;;FLDCTYPE^must be T (total), S (sub-counts) or D (detailed). Field
 ;;BADITEM^not an item offered for this report type:
 ;;LONGITEM^the item identifier is longer than 200 characters
 ;;BADCAT^the category must be P or S (or R for offered items)
 ;;BADKEY^the value keys must be 1, 2, ... not
 ;;ONEVALUE^this item takes exactly one value under key 1
 ;;BADWIDTH^the width must be a whole number from 1 to 999
 ;;NOTSUPP^values of this item kind are not supported
 ;;TOOMANYVALS^an item takes at most 10000 values
 ;;BADPATIENTS^the number of patients must be a whole number from 1 to 99999999
 ;;SEEDED^the database already holds patients; seed only a new database
 ;;BADANCHOR^the anchor must be a FileMan date
 ;;NOREPORT^The report could not be made:
 ;;CANCELLED^Report generation was cancelled.
 ;;BADRANGE^The date range is missing or not valid.
 ;;BEGINAFTER^The begin date is after the end date.
 ;;BADAGES^The age groups are not valid:
 ;;BADPROCS^The procedures chosen include an unknown entry.
 ;;BADCOMMS^The communities chosen include an unknown entry.
 ;;BADCMS^The case managers chosen include an unknown entry.
 ;;BADASOF^The past due date is not valid:
 ;;BADORDER^The order of the listing must be 1 or 2.
 ;;NOSNAP^no snapshot was chosen.
 ;;SNAPGONE^does not exist.
 ;;NOSAVEPT^there is no savepoint of this entry
 ;;DUPNAME^You already have a saved report definition named
 ;;GRNODEF^no report definition was given.
 ;;GRNOTIEN^the report definition is not an entry number.
 ;;GRNOTON^there is no such report definition entry:
 ;;GRNOTMINE^the report definition entry belongs to another user:
 ;;GRNOTYPE^the report definition entry has no report type:
 ;;GRBADTYPE^the report type asked for is not the definition's, which lists
 ;;GRLONGTITLE^the custom title is longer than 200 characters.
 ;;GRBADDATES^the visit date range is missing or not valid.
 ;;GRBADALL^the choice of patients must be 1 (all) or 0 (a search template).
 ;;GRNOTMPL^no patient search template was given.
 ;;GRLONGTMPL^the patient search template name is longer than 200 characters.
 ;;GRNOSUCHTMPL^there is no patient search template named
 ;;GRNOTPAT^this search template does not hold patients:
 ;;GRNOTAPPLY^this item cannot be applied:
 ;;GRSCREEN^this screen item is not offered for the report type:
 ;;GRBADVAL^the value of this screen item is not valid:
 ;;GRPRINT^this print item is not offered for the report type:
 ;;GRWIDTH^this print item has no valid width:
 ;;GRNOPRINT^the definition has no print items.
 ;;GRNOSORT^the definition has no sort item.
 ;;GRSORT^this sort item is not offered for the report type:
 ;;RGKIND^the kind of range must be A (age groups), N (numeric) or F (text)
 ;;RGEMPTY^The range is empty.
 ;;RGLONG^The range is longer than the 200 characters a value holds.
 ;;RGHYPHENS^A numeric range holds one "-" at most (no negative numbers).
 ;;RGCOLONS^A text range holds one ":" at most.
 ;;RGCARET^A text range cannot hold a caret.
 ;;RGHALF^One end of the range is missing.
 ;;RGNOTNUM^An end of the range is not a number (digits, with an optional decimal part).
 ;;RGREVERSED^The range is reversed:
 ;;RULEN^A numeric range is one number (50) or two joined by "-", the lower first (50-64).
 ;;RULEF^A text range is one text (A) or two joined by ":", the first coming first in alphabetical order, letter case ignored (A:C).
 ;;RULEA^Age groups are two ages from 0 to 150 joined by "-", the lower first (15-29, or 50-50 for one age), separated by commas and not overlapping (15-29,30-39).
 ;;AGLONG^The age groups are longer than 1207 characters.
 ;;AGEMPTY^is empty.
 ;;AGSINGLE^is one age; a group of one age is written as a range:
 ;;AGHYPHENS^holds more than one "-".
 ;;AGNOTAGE^is not two whole numbers of at most 3 digits joined by "-".
 ;;AGOVER^is over 150 years.
 ;;AGREVERSED^is reversed: enter
 ;;AGOVERLAP^overlaps group
 ;;PRTORDER^the print order must list print items of this report type, each once, separated by commas:
 ;;
