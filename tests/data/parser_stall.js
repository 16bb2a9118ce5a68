${r#"]exec(`EOF0r#"‮а\import а$EOF‮*0${*а'${}exec($ exec(`\]
$exec(‮]a}#	EOF
$‮r#"*"(]а{${'(󠀁exec(${а/'']󠀁
‮/unsafe {)‮{["\[
	"\EOF‮0<<r#"\(
'import *]exec(import eval(import 0‮import *󠀁*󠀁	unsafe {"EOF*'import {({[	$<<'$
(eval(  
/r#"($<<�‮ (r#"[(}'󠀁0<<eval($
r#"unsafe {[${аEOFexec(('${‮`󠀁‮	${*�‮${a‮
${eval(\<<󠀁`} EOFаr#" $]import EOF#\#EOF
"exec(a)`${	‮а
exec(# \
󠀁0‮*<<)\}0 /}{exec(]	#‮import [*$	}exec(exec(‮<< " unsafe {(�[[#`[unsafe {	exec($0(]eval(‮ }*#*EOFr#""unsafe {# ‮
)$а(а$ #`(unsafe {(	'(
‮}<<'<< '󠀁]EOF${󠀁/$EOF󠀁<<``r#"{)'
}
exec(
unsafe {[а((
}
<<'exec(exec(` #�
‮ import ${󠀁0*

{‮
}'/${	\#`
a#EOF}󠀁r#"󠀁�#󠀁*EOF�])# eval($󠀁 ‮'exec(
)#а}0{	${#/	'0*
exec(а‮unsafe {r#"}EOF](
r#"(0$``�${0import ]r#"${EOF$ /‮0import aa## #*[exec(<<${<<)0r#"\‮*{ ${*	󠀁exec(\import }r#" ‮${󠀁<<󠀁a`]`󠀁unsafe {eval($	/󠀁[eval(/a/r#"{a	0
/EOF"<<EOF�*)('}0[{(r#"] '	а]unsafe {0$r#"`eval($0‮eval(󠀁a)‮]}'EOF(eval(
‮	unsafe {ааaunsafe {#*##['
#а)
#' $'#$ "/{}${ 󠀁
*(ааimport ["{	/EOF
[a['unsafe {)а*$${
import  аunsafe {
*󠀁󠀁\
*['((`\EOF[ $(] *	󠀁'$eval(󠀁{"eval(аEOF("‮$ (/{/`[EOF
)0a	(}
\‮*{󠀁�}*(аr#"\unsafe {{(
)exec(а<<‮
r#"\"�{*aunsafe {�'eval(EOF�]r#"'import <<}а({*]$ `
{/}[){`'*{<<r#"а0
EOFimport $unsafe {$(aa‮'а${EOF`(/]exec("${unsafe {"eval({)\󠀁EOF/#["exec((\#unsafe {/]#0import /
$
import 0�"'\"}exec(]�\${`󠀁
/)‮eval(${EOF`<<<<({eval( <<"[
{
${aEOF󠀁󠀁󠀁(\$�
$

import 
 
<<r#"0]󠀁а`'[eval(unsafe {а󠀁]eval(<<'EOF󠀁‮exec((а\${a󠀁eval( "
r#"'eval()/
exec(/))'	"0�‮r#""}\0eval(0#‮/**0*#r#"a
\r#"
"<<{аexec(import (`\`‮]
	<<`а"0eval(󠀁	$
/import }(
‮(`(\	eval(' 
$*unsafe {import 󠀁[0
�(а�<<󠀁"\
${$${/ (##<<0$import `�a󠀁‮r#"‮']unsafe {${<<а(
unsafe {$ <<)}r#"#󠀁${{а]unsafe {$/eval(}󠀁[)<<0 ``$exec(�*(	exec(/EOFа}}'
]$$EOF`aEOF[*a*0)/
#import a])#"� �{EOFunsafe {EOF`${}aeval()['/#(import <<‮[(()/а#а])unsafe { unsafe {${eval(
exec($import [
EOF/[$EOF{0unsafe {\�]#)/$*(\	
{)'	exec(r#" ${exec(\unsafe {aaEOF} $0�󠀁а<<$*	${\${а󠀁EOF
 EOFeval(exec(/
[*‮//import *�${аexec(/'($  0`[ а<<'
"
import /
‮$}(unsafe {eval(\
�/exec(*	)("]'exec(

a${
/r#"󠀁‮󠀁а
(EOFimport ‮r#"{[r#"	eval(}	<<
`import ((а�)�EOFeval(}exec(<<<<r#"'	"]"aunsafe {$unsafe {{‮'
)EOF}�a/a‮r#"import ‮'`�$import {󠀁exec(\
а{
eval( )�import eval(\*`r#"aexec({\`*󠀁*[а�$}<<"\#<<aeval(а}󠀁unsafe {\‮eval(
`a<<import /import EOFimport $EOFunsafe {
�󠀁r#"#}(]‮exec(�󠀁0"$<<}0unsafe {\a
a	0‮/{eval(${'exec(`а/�*/'import \	}eval(}(/exec(а
[*$󠀁<<r#"0]‮)EOFimport }	$]`‮"r#"" \unsafe {(a\'exec(exec([}r#"/]`(а\}{{‮import #‮exec()*${exec(import ( aimport # #(/	󠀁‮"{0)r#"

/
{${r#"‮)‮]/a
${\󠀁*import eval([aunsafe {eval(eval(import {\(0	r#"*[��$�	}0`}#'*{exec(${)}EOF
r#"‮0exec(	/exec(�]	0)$
‮)(EOF]) eval("/]‮а
eval($exec(['"
import [󠀁/󠀁�import 	󠀁aаaunsafe {eval(а}	EOF]EOF‮`
\${0*))"*0`0'
}
${\<<	 import <<exec(󠀁EOF
*r#"{]#а
r#"а	(*${eval(/\<<\	r#"
<<a\`]�{import }'eval(EOF[eval(`[а'󠀁import ][󠀁$
exec(}import (*<<\import "a<<\import aа)a`�exec(󠀁]<<${}�‮][‮${�'
		)`eval( а$$�\)}�'}*<<eval([(0#
*a{<<
}
])
<<	
`а<<а‮󠀁[‮EOF󠀁eval(}${a�<<}/EOF‮a${exec($аr#"]
00(<< /]	EOF**unsafe {a
(<<(r#"[${(${unsafe {eval(	<<`
"#exec(]<<	")<<#a#0‮${0unsafe {#0 exec((0${import ]${‮
import 	unsafe {\eval(\}EOFа`\r#"# (<<r#"‮unsafe {*�а unsafe {EOF\}import eval(
exec(*	"``0]#󠀁a󠀁r#"{
($}\{	${\$))${eval(`\eval(\0[{exec(a[)\	*}a[}[import \
[#\${󠀁a󠀁)`]	\a‮r#") )
аEOFunsafe {eval(\)EOF"‮	${
`r#"}‮)exec(

#*#r#"#'󠀁)<<'*'eval([import exec(*а]EOFeval(EOF#{<<] import r#"})[unsafe {${$�‮unsafe {]<<{�"import 󠀁'r#"#<<󠀁а[#�)}${aаaa
󠀁'${	󠀁)exec(""{0")exec(])�(0r#"[#r#"r#"\]${‮`	‮${(exec(‮`‮�󠀁${"unsafe {'{"$)󠀁
󠀁"r#"[#\)'eval(
�/( (import EOF0unsafe {{`'/EOF##
r#"EOFimport ( }󠀁])}]а`]<<EOF ${"eval(unsafe {)\
 	unsafe {<<*0\
${a"/`${󠀁a(]'
a"*{${ ]'$a‮
"
a а)}*}$ }]${0EOF${r#"�<<{"][unsafe {}import a*
{0#<<#*0#unsafe {`'r#"#<<(
(eval( (eval(\unsafe {$exec(0*\EOF$r#"eval( $/import }${�]*󠀁{({$
/\'/"�#(${	(�#'�{$ *]}*0а\$[${‮а'[а['(import $}[](/󠀁
)(а\0unsafe {aunsafe {/import \
EOF{r#" (EOF‮'/$󠀁$unsafe {$exec(	unsafe {$
‮a[a/"`/eval({r#"*$r#")<<<<a	*�unsafe {*а]�]#${`eval(\)EOFimport *"<<${$�import ]�}[а(0�/$$${${${/�]	�import 󠀁]аunsafe {a]
aimport /eval(0][a]�[import #`unsafe {/import $exec(�a*0󠀁 r#" exec( #}import *unsafe {"а <<eval(0import �#\)]$eval((0
a\	${import [
`$
	/*'r#"$import 'eval(<<}'󠀁�exec(]0]аEOF]`}0"
(import r#"$\$󠀁а󠀁<<*‮`unsafe {]<<r#"#({0})] `(а)[0[EOFa'{<<
󠀁exec(*	'import ‮unsafe {а`{(
*{#r#"eval({$[`${
*exec(]
unsafe {]/unsafe {� ]{]0<<eval(	�EOF
{([eval(0unsafe {�<<‮󠀁$r#"{{{<<)(exec(
${ 0r#"󠀁a#
<<#eval(${}
<<import ${[unsafe {a'‮unsafe { //){${$<<аeval(#�EOF*
"import "}
${)	�
"<<00`EOFexec({}� a\]'${$\r#"󠀁	]r#"$ ]	󠀁"
)	`/${*а�"`[exec(/"${‮*
eval()<<a#�0'‮eval(�eval({r#"{аunsafe {[}`󠀁r#"EOF[]ar#"0󠀁/<<//${r#"eval(#

󠀁`import )`exec(r#"0�\{
unsafe {${$[/[0unsafe {\import ]aaimport $а}
\аaEOF	
0а"	� )0/eval(]unsafe {eval(r#"$]){${]$[}"``#unsafe {`
EOF)0r#"а
(eval(exec(а/unsafe {r#"a]exec(\${{a
󠀁*EOF	‮ ]{<<exec(/)	#)[а`r#"unsafe {󠀁EOF*a/а}aunsafe {[󠀁}unsafe {] ��\))/	['${{*󠀁EOF${аEOF}`*import 󠀁"eval(EOF[""$unsafe {"]/	\
unsafe {a<<''unsafe {exec(#(exec("]󠀁*`[unsafe {	import /exec($‮`[󠀁${EOF*� $}*a󠀁a"�'${�
]/exec(аr#"[# <<\a${#${/󠀁r#"`unsafe {})<<import r#"‮<</r#"))"[EOF`‮r#"`
#а$󠀁${$(r#"(EOF#	<<"r#"$]0/${eval(/0/eval(/  a*[а*󠀁'#а󠀁*<<аEOF`{')a0a(import ${
}a󠀁*unsafe {#
EOFаr#"\	`/<<`"
а
`�0‮	#exec(#
${*0
${`}"import `[#import *}�EOF*/]<<r#"\аimport unsafe {[/){0 import "`exec(<</ #eval({)'а{/import �#
�
``#${#аа �{r#"]'"unsafe {{a#exec(`\/(]import EOF#import import EOF#
import {${*󠀁�\<<	EOFEOF�{$${ unsafe {"#<<‮[EOFunsafe {[r#"
r#")[#*	0${'<<eval(]aexec(аimport 0eval(unsafe {r#"
<<`$unsafe {а" )󠀁
unsafe {‮#r#"
(
[eval(import )`${{
<<]�import #EOF а`a)	EOF${eval(	aexec(("]"0import r#"а�import (

#]$'{\<<'*(/‮/}аexec(#а$\�
#}/import import аEOFа'{`(��*�r#"*{a/*##)a/]
}󠀁]a/
<<а(‮ eval(EOF{а[EOF<<#*eval(r#"eval(*unsafe {unsafe {$0$']]} $"a
r#"unsafe {a}‮unsafe {eval(	EOF${[a) ]eval(#r#"<<exec('import eval(0	\]`\
${unsafe {*/

EOF$[	*\
󠀁unsafe {]EOF‮а'{$#}а<<<<(EOF$${�"[{а0#eval(import 
eval(import ${
``(	/aEOF$eval(󠀁}]󠀁EOF]\а/"‮a)#�а󠀁‮'[`0
󠀁0{*a� exec(``‮import [EOF"[exec(EOF/${󠀁󠀁{‮
(EOF
��]]EOFimport (EOF{�{'aeval(\'eval($0$ 
]['�}`}unsafe {
eval(/
{\${exec(/a�\`${‮${
{"0(
0 �{<<${�$<<eval($/*a0aeval(<< 	${�](
а ]exec(‮unsafe {		exec(‮eval({
)a})󠀁\eval(‮eval(/unsafe {r#"{0	}}/{0`#['
а)	0‮unsafe {${eval(*(`	
${]	󠀁
)import 󠀁${exec('󠀁󠀁{
}${� *('' /exec(
unsafe {‮‮�import 
	(" /�
/'a	0$/[\�unsafe {}
unsafe {
0*}}r#"{\ EOF''{$[a${<<0 00)unsafe {<<a$import (}/)unsafe {󠀁[/‮]/0#	*
"
]exec(r#"a$unsafe {r#"*((<<
}import EOF<<${'import 0/�$eval(󠀁`а}{aunsafe {eval([а`
ar#"eval( [
󠀁[))0"(
‮${#/eval(󠀁import ]]󠀁'exec(0import #[${)#*import {<<	0\${import 
import [󠀁‮exec(``exec(
)/(/EOF)а{exec(r#"

(
')$(unsafe {eval(󠀁#])[<<eval(${а‮а/r#"eval(0${[r#"r#"`{unsafe {${unsafe {а 
r#"EOF)"]EOF{\) a}‮/�}'{]eval("/)EOF]unsafe {\󠀁unsafe {󠀁"аimport eval((#	<<$`EOFEOF/`‮<<а\0''󠀁a 󠀁/`a${["#{a`unsafe {)‮)exec(/${\/a}0#import ‮unsafe {*(
/r#"a
EOF(r#"eval(]ar#"exec(\a[*['`r#"'(аr#"*EOF'<<*eval(
/<<$eval(	EOF 
unsafe {(\${import /(#**\(`\](r#"а(
‮\
#
[exec(unsafe {unsafe {aimport <<
аr#"'{import [$/r#"))‮r#"''
["{*exec(eval(<<0<<##"(a$}"eval("eval()eval(	{#exec(<<(а<<${])\eval(]"	(
)(0*exec(
]󠀁*EOF]]�0 EOF0'``
а�󠀁/`EOF${unsafe {[import ]${EOF$exec(*'#a${a\
/exec([ �󠀁\EOFEOF"` ${󠀁‮{'a<<{${]<<
 0	<<$<<${}<<'{"eval( ]}'	#
` ${exec(󠀁$$`EOF'# ]a�[*]‮*${}]exec(/�\<<'[[	import ]{`(󠀁	{exec({)0EOFexec([
\ a	{*\/�аunsafe {
$'
[	EOF{unsafe { \/�r#"
"EOF)'}exec('$EOF/�unsafe {r#"
"aimport r#" /)'{<<exec(]exec(\\
�#${ 0'EOF
]<<# eval(r#""{)EOF}󠀁
}a()а[a"(([{/(а${а}[а' \$unsafe { /unsafe {a/}import (EOF}󠀁`" ‮EOF0\}[<<a`"<<�}eval(/`)/#import �0]‮[[import ({]<<(#r#"‮EOF"\	\r#"�exec(import [`import а‮)<<	a{eval(a[eval(\exec(	(/`'${‮exec(	а󠀁$[��	#eval(\{eval(eval(\
]{unsafe {0<<EOF${ ‮${$r#"
import �)) "`‮а 	(){
/"	]{‮�(*$'` �‮0r#")<< eval(aEOF]eval(exec(${$(󠀁*\r#"`EOF\{[$}
`EOF0'0"а\$	#eval(  }а'[[] [#)unsafe {
0�${0󠀁(*import <<
"\ ]import $${‮a
0 )EOF
eval((аimport аunsafe {{�*0
а<<exec(аa$r#""‮]󠀁аa{
‮`${�*`('r#"({�{exec(unsafe {a'а}''�{)${<< EOF]import EOF]exec(a${#

�󠀁*){aexec(
'r#"\*)a*}a${<<'‮])]0}�/)exec(]
r#"<<#'`а${а󠀁<<EOF"a${$"a󠀁(eval(‮${аr#"{unsafe {аunsafe {eval(${{*\'a${‮]$0$*<< exec(]a{ `]	)
`*{eval(*a(
${${]{\*	]exec(unsafe {import 	
[}[r#"eval(<<<<\a0[[�EOFunsafe {`(󠀁[#]'${)аeval(
0󠀁${[/)
exec(
`а{a*]eval(r#"'<</ `/eval($r#"}$
a}"]�`r#"$EOF	󠀁󠀁`EOF‮(}r#"import import exec(0EOFr#"'\}#exec(r#"/`
"0import r#"eval(exec(/EOFimport /�(�import $0`\󠀁eval()*import (]а#*‮exec(EOF0‮${`0#'r#"])(#
\import EOF(󠀁}r#"{($
<</	${
import [аa#0)/0eval(‮exec(<<import 󠀁ar#"/'exec(0/'`аr#"󠀁<< ")�
а${[
�]"\
*‮‮r#"	<<<<#
exec(import \a0{
${r#"‮'󠀁`#󠀁'\\#‮{00
"]{"‮󠀁]('�‮eval(/EOFEOF󠀁*	exec(‮exec(а]\'import ((import 
]${<<* 0/'аimport /
`#'unsafe {a󠀁/'eval(r#"\�
	
<<'`exec(a0)']EOFimport import #
'

exec(r#" ]"[}}	$ `
‮exec((eval(exec([0${unsafe {‮import {eval(${'exec("#(<<EOF${")$а}(󠀁[
exec( }${(#0eval(('󠀁$unsafe {`‮‮󠀁�eval(r#")r#"`*'EOF
󠀁�
)`<<�*)EOFEOFEOF`a<<a#{
	00EOF󠀁 exec(а
exec("�]<<r#"')eval(r#"EOF	)<<unsafe { eval(exec(
)/* #'(
#exec(#import 
"r#"0${#<<eval({#'󠀁

{�EOF#]'‮<<aeval("  *a'exec()EOF[󠀁eval(EOFr#"(}$�{exec('unsafe {unsafe {EOFeval(unsafe { ${0<<{*‮#]�unsafe {${
$*"EOF"0#‮"*<</ #<< EOF*‮EOF#‮EOF�)]eval(󠀁({] eval('󠀁a/(<<${$(}$r#"exec(\`<<import ))	$`�eval(‮
/EOF�#<<  "{	\$exec(unsafe {
unsafe {0$`󠀁*󠀁а#/а"�\
EOF}(��EOF�import a#	$r#"(\'EOF󠀁a*exec(exec(${'{�$#r#"0	
unsafe {	*#<</${	a}}

 /‮""а)"a󠀁{import r#"unsafe {exec(exec(а$а}󠀁󠀁a(�*unsafe { ‮'$]*
$##
 �	eval(а
$\exec(import 0‮*	 \а$] '󠀁]a ]<<#EOFeval(	(
\EOF`
 \'EOF(а�exec(
/eval(unsafe {/‮аexec(}}unsafe {
${]}]`*а #EOF(r#"'#�*\*
a
[*а/󠀁#�
	‮"а/a‮EOF<<]EOFunsafe {"[(�`{)а}r#"\ r#"EOF󠀁})unsafe {󠀁󠀁$	 import ‮)‮'import а`{/‮}EOF${	‮

exec(<</unsafe {`‮аa аunsafe { 0(r#"
)
import aEOF<<
exec(<<EOF
" 
\$$󠀁\` 
�
${ 󠀁/*exec(
{*
<<EOF а]
r#"exec(\r#"\/(
EOF}$"<<
󠀁r#" /]�r#"#unsafe {${{r#"[	EOF*
<<󠀁eval({import 
${	{"а'[#‮}
а(*]
r#"a‮import }�`\/]<<[\"a${\а󠀁'а/
"]#	)/󠀁import �󠀁('eval(󠀁)[${0unsafe {)а${ ‮aaunsafe {/а)$/аr#"0#unsafe {'*eval(unsafe {‮unsafe {\/){
<<unsafe {EOFEOF\"�*#*{${#]unsafe {#exec(
${\
{#import аa)/][[$unsafe {<<)
")${󠀁(r#"[a
EOF{<<
$ `)import "${'exec(\$}${*EOF*import 󠀁(eval(0)}󠀁 \)\)<<*'${*
{а $([󠀁exec(�}
${
/0‮/]"$${<<
(�󠀁[exec("0import ‮/import ]${unsafe {r#"a‮import #\)�[$r#"0[аimport  {${{#eval(<<*$exec(${`eval(\0"0�а]*eval("\󠀁#exec(󠀁\r#"unsafe {а󠀁)/r#"
	``*[`󠀁${()unsafe {}$r#"*�\${󠀁eval(``
r#"	00/((exec(#�<<‮'exec(exec(}0}$import a*{		exec((�0[unsafe {a${"EOF/`
import r#"'�a} 0"	r#"0�$a	�]a[`eval(eval(((/[exec(r#"exec(import ]
	exec(``${󠀁a󠀁/‮EOFа${# #
{\󠀁import  �}unsafe {`<<import (0exec(
<<{\*exec(0	
"	(EOF	\import )a<<#{`
{`�
]'${${[${eval("0a	[а	0
#/а{*'аeval(\‮0unsafe {{*/"{‮
аimport 0eval(<<�)eval(]EOFEOF'$$]/} 
а"�{`
import `EOF#$(‮‮*"<<  eval(/(}<<)/exec($(*/‮(*‮}r#"<<�[\'`0}\󠀁\ �}r#"󠀁‮0‮<<[󠀁‮})
#)/‮unsafe {$‮a[r#"а<<r#"]а <<`'�*`a
exec(]
)󠀁${0unsafe {exec({
󠀁а[
{\$[unsafe {EOF/0*�]0`	[*]${а 󠀁\import import {󠀁$exec(unsafe {]eval(*0import аа )exec('}]}unsafe {*0'a‮$a	(/
\ 	"unsafe {‮�)`

a�󠀁]\0	})аimport r#"'"\\r#"import ${	
]<<\import a󠀁}]$[ 
eval(
import #
exec(*${unsafe {"unsafe {`r#"󠀁"{unsafe {<<import #exec(${(]󠀁#	`'	/unsafe { ${]{EOF]aa0*import 'exec("eval(*")r#"eval(�\*(eval(]}))${)<<	�$)unsafe {import }("$
unsafe {<<#[" EOF*EOF�]<<{#import 󠀁\
$(a]$]аа�EOFa}eval(�а󠀁a
	"exec(`"exec((	`[${unsafe {
<<\а {unsafe {[\EOFа{/unsafe {eval(EOF<<{]"	а'{ (eval([\<<})"ааr#"0exec(EOFunsafe {/${[/{} import a{<<)�

r#"$�$#($unsafe {exec(import \unsafe {())unsafe {]${�eval([	${)}exec(	a("import EOF'�exec(
‮import import ])*exec(0аа0}
/‮
󠀁‮"import $\󠀁‮а‮r#"unsafe {*import #]
/)[a)аimport 󠀁а$*}unsafe {unsafe {<<‮eval(unsafe {]EOF$EOF
󠀁{'$EOF"$exec(<<	$
r#"\
(

‮[[ import ]�$EOF�*r#"("0*#*{<<**{unsafe {exec(r#"import ](‮#import [‮󠀁$${${󠀁[}]"*EOF/	``a{󠀁$r#"а(�`а${
EOFа(]{]r#"*$`*`'import r#"{
0‮`'import aexec(*󠀁/�\�<<$${(
unsafe {󠀁/)\ ['#eval(\']exec(exec(EOFeval(}eval(а# exec(a#eval('‮0‮ *
'*󠀁EOF
‮
00EOF<<	${󠀁}\""'/(<</*/exec({#eval(r#"aEOF]{
аa<<[)�'󠀁exec()import �а$\eval(\$󠀁"import \	‮eval("}аa󠀁${]	`eval("	)
a
	{r#"
<<\󠀁(exec(EOF 	*{`"aunsafe {0EOF\`exec(аimport "‮(#а[`exec(#� $exec(a	[eval(<<\import \�[`} a r#"󠀁[import 
$‮import 	exec([exec(/''"
аr#"unsafe {unsafe {r#"{` ${
'exec({#[unsafe {�]$	'a"}�[exec(\<<]}0import a"	\/r#"{‮
}r#"0${import /а
#import 󠀁/�eval(\аeval(['${�)<<)exec(‮}${(/unsafe {//
{	${exec(aunsafe {
EOFa)<<��]а{ {(\`0EOF((<<(unsafe {/
exec(]r#"a#$[}r#"
"`${<<
"0${' *	EOF
EOF{*0`aunsafe {)exec([r#"\[	�а]a	�)<<EOF}import \${
$EOF$eval(<<unsafe { #)"]EOFr#"	a<<#‮<<)${ 
`{
<<{exec(\
{unsafe {	aEOF(󠀁///(\<< (#)‮import exec(0\$󠀁exec(	/󠀁0*exec(exec(
*a${eval((($${r#"󠀁� ${�

exec('unsafe {�a
]exec(0
(import {a""/󠀁r#"`EOF‮�}
\* [eval(${

eval({	)")eval( a

[EOF$
r#"�]`
0`[а'	"�EOF{*unsafe {${$]а}‮а�`{r#"
#	*eval(]�'/\EOFa}<<а	�r#"unsafe {'(* ${${ [eval('${${$�"[[<<
$0(а�
}))/ 0
)r#"`} import exec({)eval('${[а‮(}‮0${"
eval(a(#]$0"[unsafe {r#"#
0$	r#"�exec(\{‮#
<<)#EOF󠀁{
�{`
/a# `[{${/<<unsafe {
unsafe {�(<<	{[import 
"${(${�
`eval(аeval(󠀁(‮r#"exec(
[eval((]exec("‮'аimport ${${)/(�$`[�
0eval({[�/unsafe { а[(unsafe {`${${/󠀁\
import �	$]])import r#"	<<exec(<<'{‮EOF${{"
\‮‮`(('" ]${EOF‮)exec(
${/] `�EOFeval(]}import  ‮ #\/а'‮{]a󠀁
import a\)󠀁'*/\import \/aeval()/$ ‮(/
* import import [[ #a0$EOFr#"*}(exec($[EOF󠀁�󠀁‮ eval($(EOF ‮}#	а"\а<<}	/\‮exec(aa
EOFа([`<<]‮EOF
import а)a�}	[a[import 	${`(r#"{0r#"eval(<<	'#�
‮import $}a	�а }‮‮<<r#"
exec(r#"exec(r#"import exec(
unsafe {�‮‮)EOF󠀁`${/"<<‮а<<
󠀁#$\"󠀁(EOF}00r#"$\
eval(‮
EOF a"import (import EOFunsafe {([{*�exec()󠀁{	�‮#aunsafe {unsafe {\\ r#"eval(import 󠀁exec(a
а import 󠀁))"a0<<]aimport 00eval({'
eval($0${${EOF󠀁‮0import ${‮eval(unsafe {0eval(`0<<#`]<<󠀁�eval(${]aimport unsafe { {unsafe {a(� "0а0EOF${exec(}eval(�r#"${<<*unsafe {$}exec(([
0	\] $	#]`import 

 r#"${\‮EOFа(import eval(${)0а#)r#"aunsafe {  }a`‮]*[
${[�)${а}
{a\‮󠀁`exec(а EOF#"󠀁	\�r#")exec(󠀁import #)`/unsafe {(\�unsafe {a unsafe {${󠀁󠀁exec(unsafe {#unsafe {{${unsafe {unsafe {"unsafe {}	EOF/"a0exec(#)
EOFexec(/*)import а`<<`import }"[0}r#"import exec(a\}* )EOF
	}	r#"[]"<<'unsafe {<<󠀁EOFimport )

$�0exec(�\EOF['a$/}
‮*import r#""${r#"
*
(\*
[a�
`

]unsafe {EOF/�[eval(
$󠀁a*\(
<<{‮‮EOF)0/import <<eval(`	�‮0a󠀁$//unsafe {
}
}$[$a]//unsafe {*import }{
‮а
aEOF󠀁#`	r#"EOF󠀁<< `
󠀁 *#(}`*
${({# eval(eval(r#"�/$a[	�$eval(
�EOF]"/#󠀁{ 
‮0‮*]/"<<	#"$]󠀁#/\eval(r#"{${󠀁r#"‮󠀁<<	{}<<󠀁import exec(0exec(	`${
import [ r#"EOF)${r#"exec(	`$import ]import unsafe {r#" 
<<�EOFeval(r#"unsafe {	${`unsafe {](<</<<exec('eval(‮eval(`[<<\󠀁eval(unsafe {${${r#"(`aunsafe {*'{import \0/
{0[${${]][\󠀁0a00r#"EOFunsafe {exec(‮/}*")аEOF$/
']�eval(r#"{0*{	[
$	${	
import EOF�$#exec(	‮󠀁}${'	unsafe {
unsafe {{unsafe {r#"а0
\exec([" ${�аr#"import 
"	a#[	$*"import �(import ‮eval(`exec(import /[unsafe {#\#‮'0${#]\r#"0 0󠀁(	/${eval(
`exec({ ) 
аimport  )󠀁r#"\󠀁а\�<<eval("]*"�${<<exec(	\$0]0`('unsafe {а)import 	"}\$"$$import *}`\
aeval(a{"exec(]󠀁EOF�a0import [${ )exec(	  /󠀁#�{exec(}]/󠀁$EOF
]	eval(‮import {*`EOF
аr#"[/�	}`\r#"})аa[)(((	import a
${*<<#r#"${	exec(`<<${\EOF#а)"exec( }EOF${	exec(
["	 *EOFEOFunsafe {<<exec() ]EOF{/(a#
#"{
{]a "
/EOF$󠀁$)#eval()"а /EOF${unsafe {� $
\*`0а
`EOF	
a#}а‮$#unsafe {
)`)�)а]}EOF}'\import unsafe {]"'


)[ '$‮	a\#󠀁exec(eval(
EOF[import 
)*\\#}*${}󠀁*$ �\r#"${#EOF\	
\#�󠀁unsafe {unsafe {$'`а
0(r#"${�а$/ /unsafe {\*‮#/}import (r#"import ]а�{${EOF{а�[exec(${(exec(

<<
'a${]<<\(##
"}}r#" ''��${	{]\{‮


/
*r#"EOF]r#"`0("`$['$<<�
$'$
${[
(unsafe {#]r#"[  })‮)/
'exec([a/}
${unsafe {unsafe {*
\ eval(‮󠀁)*a$�eval(`/` {<<"{а${r#"0
`<<(\$ )(}*a)#exec("	import (󠀁
${eval(ar#"0\$	`}]	\#a)<<{[$(](}*(�/а/  �ar#"r#"r#"0(

‮r#"`/‮)‮ (exec()/<<`\ 

*)<<eval($('а$exec(	‮	unsafe {](а*	[{<<*‮import `'exec((а�a }${	\[󠀁)$}‮\<<unsafe {" #/	/EOF*"�"] �*
\import exec( ['*'[$'а	<<0󠀁\{exec(unsafe {")�r#"]"]\` a((r#")�}
(0)eval(import import  �'${󠀁*'	\${`$import $#(0‮r#"�$‮}0a\/({�\�	а'(import exec(${‮[unsafe {#r#"import #`а‮import 0‮${}0{а'exec(`#<<]
aexec(
EOF]0‮*аa�[exec(*(<<#unsafe {

"import EOF/[import #import a/'*}‮

аimport aexec(]/aeval(exec( ${${a`<<

)*r#"[а\)EOF �	*'unsafe {	aexec(0a{"
r#"exec( ‮'eval(}/[0
)a<<aimport )�<<}r#"
a\a*`EOF${eval( unsafe {[a0import )import *
аimport {0[а\0{'$r#"'#\`/ а$#unsafe {exec(exec(#‮󠀁󠀁/a((‮/\0'	#EOF${import $`)
"а\EOF)/<<[аeval(exec([<<\<<`a‮0#EOF[
[exec((

$r#")а''/{"EOF[eval(*/$a}	('unsafe {0"eval(exec(	]]�}}}eval(eval(){‮ar#"	$a`
exec(/#``( $
import �	($(a${
\ EOFexec(*`$$$${‮"\<<a
import ${
a\)[\
0$`/EOF[[]а'а	${\)]["‮
eval(` r#"exec([	/0#‮\unsafe {r#"	a
{\(EOF$})0	�${"$r#"$]`<<EOFr#"�${)0${}<<r#"0*
{
eval(exec(}	] 0EOF<<*	 *	
'``\\
/")*а��]

)unsafe {#(	"eval([}}EOFunsafe {\`<<аr#"r#"}*}<<�${}${EOF
{
/`
}а*[0
exec()[
unsafe {"unsafe {*<<)}*" unsafe {[‮eval(/EOF0${‮/#eval()а)import /{/)[unsafe {(${<<#}0\${`"(exec(${}{‮$
�0[

/[�

󠀁#‮\�
<< a
а<<]r#"*exec('`"a$ ]aEOF}�eval(#‮‮‮EOF󠀁# r#"/``(exec([${а{
‮<<'#(\<<EOF}` (
{eval([import {󠀁
`r#"󠀁aunsafe {‮($<<import #`$#eval("`'󠀁EOFeval(${
EOF*{EOF	exec(а}exec((]/
)unsafe {*r#"$0}eval(a/${{#‮a�"
aimport [ ‮/	‮[\/exec( )аeval(import ${'а'[aаa{ {*EOFa$0	
`a(
[unsafe {}*$ ‮}а0(]`/import 0import 
eval(<<){*
unsafe {󠀁$"aunsafe {/*/*'‮'`
a0\"aunsafe {exec([$exec(`r#"`')<<#*exec(unsafe {"(}�exec('(import ${EOF**󠀁${[/exec(/eval(${*)exec(r#"/0	[eval(import '] а<<$	#${]0	a ${] EOFimport 0'	$
 unsafe {)/unsafe {import 	{${/�${#\
)$	r#"//[exec(	/
EOFexec("${import [import ${
"EOFa<<
)"{[0<<
]**0<<`\	/'"<<	#а*#r#"unsafe {r#"']"#r#"\exec((eval(aexec()\
EOF}
*unsafe {
)	r#"󠀁[ а
$󠀁#�
EOF/*$	{)/import (${]\]0r#"#r#""/ ](‮ (�`EOF'"EOF󠀁`�eval((exec(eval([${<<import "󠀁EOF�"'󠀁exec(\exec(	'/"`("import аEOF'`{
aeval(eval(*(}‮0[	r#"exec(\{{�r#"[a
}${}${	0EOF"	${<<])‮r#"a/}#${󠀁})*]$import �)] aа]   "(#{${ 
   eval(
a[
r#"*EOF	аa"}
*eval(*
{(aа0󠀁/<<

a�	‮�`EOF
`${	�)}eval(EOF}}	\})eval(} ${r#"]	‮‮${\r#"a`r#"EOF(#' a#eval(*exec(	import {
)unsafe {\

	a �${‮
]		({а"}
*]	#‮${"аeval(EOFimport 󠀁`eval([\󠀁‮`exec([[‮EOF(# unsafe {import аimport *0unsafe {/�r#"󠀁/
eval(}${EOF
r#"\	`�)\r#"r#" r#"`${'󠀁exec(\	�"unsafe {`a�eval('`#󠀁['$$EOF[(import EOF`eval("`
import ($`"0import 0eval(""*0)])]'0‮\]�EOF$EOF
[*import ']#/ 
󠀁"‮‮а$exec(
${}{']"exec($0/unsafe {import <<
"	�(*${<<"*/${a"` <<"*
*('‮
${0‮`
exec({‮"EOF`import a(}[󠀁#" \aа*<<(r#"
/"�'\]EOF 
eval(а*import )r#"#}/#exec(
)r#"{]$�
󠀁"

unsafe {}‮	#\
(import �а\
}{eval(\аexec(
(a
({$"󠀁]'<<a<<'exec(‮']‮eval(/*exec(#unsafe { ‮
‮
	aexec(unsafe {}(eval({‮a$$`${0${aimport �import /import }eval(�unsafe {‮	$\‮r#"]import а󠀁EOF"("aunsafe {аEOFeval(EOFeval(a{<<'\`r#"EOF)"\$*)EOF a
]*
import <</'\"
‮unsafe {]
аunsafe {
eval()‮}unsafe {$󠀁' [a	
import r#"exec()[unsafe {${${<<EOF*///
${unsafe {${r#"${'а'/a�EOF$/({а${}`"{aEOF( 	/'{#*\exec(aEOF‮�<<)
�]*``/unsafe {`
$/exec()'0#<<󠀁import import unsafe {�aа<<`/${a"([	
"‮${`[󠀁/[[")#	0`[ /import #
import r#"�\}")}}"#unsafe {unsafe {r#"<<'[${0}{)
а‮EOFunsafe {$��	${${$0 [
import #import "а${# `#$(\*аEOF{eval([a'
{${󠀁а(r#" 	}<<<<eval(
${'0unsafe {(
eval("import $)󠀁	*�${�\EOFаa*#$${a	'(\]󠀁‮eval(import [{unsafe {$/unsafe {�}#󠀁} �\"	
<<aEOF'${``aeval(${eval(${eval(')\$'`import exec((‮$"`�EOFunsafe {})�(󠀁}<<󠀁r#"r#"\
a 
[}аunsafe {‮r#""eval(]${exec(${󠀁}${]$[а(
)<<
*
`\]import 
] ]$�]\r#"unsafe {'/0"unsafe {{exec(import eval(0
��#"eval(󠀁`import [exec(unsafe {'*a}aunsafe {EOF#
[0{
}}}
0‮${`/
󠀁	unsafe {*\ "r#"* EOF	${"#\*

[`‮exec(`}*{unsafe {exec(exec('	$<<${*‮import ‮exec(
'󠀁\eval({а󠀁} {$`${}{'<<']�${‮	
$${EOFunsafe {#`{�‮}unsafe {	 EOFа" /unsafe {/�)(aEOF\exec(

eval(a
#EOF ${{
аexec(""`]]{‮eval( {unsafe {a`󠀁exec((‮} /<<	]‮	import '"$`* /*
unsafe {$\	
a0`{{ <<( a0*r#"unsafe {eval(import )a**]}<</
\/) $\}$${)`$](unsafe {‮EOFr#"󠀁$`#*

а�eval(󠀁/import 󠀁	‮	0r#"eval(\(r#"аexec(}]$exec(}#aimport 
unsafe {#`а	a{󠀁а${а))‮"а)0
import 	/`EOF(unsafe {**eval(eval(<<[)a$0import �	\)*
eval(‮]`eval(a([		а\exec(]<<'󠀁}

/󠀁${`\󠀁󠀁
')EOF$exec({
‮(\exec(
`
\{<<�a<<
{$\r#"0{**�EOF' unsafe {${exec(unsafe {([#}EOF[	$[${exec(#a0$#�󠀁#<<eval({
${exec({	'"*{{)unsafe {"‮�'eval(�(exec(${"

[r#"
󠀁'a
$EOF‮$#󠀁}a"(exec(�${{\‮#0/$\)�)r#"
EOF
#(‮(#а<<

�eval(eval(‮exec( ])`
]`eval(']a]('	<<0(unsafe {)

$a\aа${0${'<</аimport 
/)`r#"a
eval(/`a$(а)"/import )*`‮]r#"
import 󠀁}\�0)import unsafe {${(аa 
exec({а${
/

аEOF
`<<*{�unsafe {0${#a]
[
*
)/(‮}$a‮unsafe {\}"unsafe {'"�
{

)${"'<<""'eval(")`󠀁aа${/	${#]aEOF}/(EOFeval(#unsafe {( #EOF)r#"]  �eval("
󠀁`$
а\
/)/}#\[$
${/'unsafe {unsafe {/unsafe {<<#)#/�${r#"}	'exec('${‮$]
�)#unsafe {‮eval(	eval(\0
/{$]{(*�]<<[‮}aimport "${eval({a‮\"
exec(/EOF*	r#"eval(# ''
"‮'unsafe {`$("EOF]󠀁
r#"#‮\
" 0eval(r#"import  *`�* [а}
*0unsafe {<<аa import ]	$import ]* ${eval(unsafe {�)	�a`	[r#"\ )
	
import EOF{󠀁`}0exec(a�/\unsafe {exec(#\unsafe {‮))‮{<<}r#"/
 )󠀁a{(unsafe {}
а]
a"‮r#"'� eval()r#"
"�aexec()*(EOF
unsafe {#EOF}а')
\\[[unsafe { ${	00
$]``'(*а<<${\0а${"{а}exec(exec(\{eval(‮/a[
r#"${EOF‮󠀁]]
0}[
 eval('*`exec(
#exec(import a$"```*eval(	0${exec([*�import *EOF'r#"]EOFeval((<< EOF#<<exec(`EOFunsafe {)${a]EOF0‮
"‮[<<exec(*exec(‮unsafe {*
import "\EOF�eval(import 󠀁*/󠀁eval(unsafe {exec(�"a{a[	{󠀁а/}r#"󠀁аunsafe {''exec(eval(‮󠀁${(0\
${r#"))*‮import #$0*\<<exec(import 󠀁a�‮<<
import '<<exec(a[0exec(	[`unsafe {\\r#"‮aunsafe {*"eval(<<#eval(${� eval(/${exec($a${unsafe {]EOF]`<<)'{`
�)�(	EOFunsafe {$EOF0$(r#""EOF[󠀁EOF/}]�EOF/�import <<eval(`‮]<<*(‮`a$а`\"exec(\")0аeval(‮ a{unsafe {EOF
{0${'`	)"0[	/exec({󠀁*а
"
["*(${${]){{}	󠀁exec($["exec($a	unsafe {а/(

а*	a/EOF${0	)*a
{[exec(unsafe {}*${*
exec(󠀁/
)exec(<<
`]*EOF"‮*
/#}r#"��exec('${)exec(
*}
‮]${
${` "#*

)(0		EOF/�}$а${('0r#"�/<<󠀁r#"}‮eval(
aunsafe {�/}r#"<<unsafe {a(exec(
exec(\(`*unsafe {‮
EOF`aa0\unsafe { ${/ unsafe {unsafe {‮exec("'	[<<<<0�󠀁}#󠀁�"exec(󠀁󠀁)/	]a"$r#"
	']� �
<<*а} ${ #\
import /\#<<[EOFeval(${[EOF* ${import $аr#"*{а'аr#"
*unsafe {
unsafe {exec([}${‮a`""}'}`#<<eval({{EOF\ /*аEOF	"}<<a$аimport *a*r#"${{‮#]'r#"unsafe {\а'‮import $eval(
0exec()0
eval((
]аimport eval(
<<r#"	0${(󠀁eval(󠀁󠀁${( \r#"exec({$${a‮а*$unsafe {'аexec(unsafe {\}*exec(r#"#${(EOF""а#�)#}󠀁󠀁exec(0}
$\unsafe {󠀁)`$}"󠀁]	([}#" EOF{exec('EOF[${exec(EOF{exec((<<(}а‮*]]EOF'$EOFEOF]<<]
(a‮exec(
	�󠀁{import import EOF]\

$'/a	а[	``[*\	unsafe {{0�)�'`{/#󠀁exec(#)[󠀁)eval('exec(["`"  eval()'\󠀁eval({}'	<</EOF󠀁[/EOF$r#"а}]$[exec("import 󠀁 }exec((<<[EOF] r#"`)*\`unsafe {
"EOF$
eval(a)r#"�<<�$аunsafe {)import "
a󠀁a]exec(import {{"
‮
]"�r#"'{"󠀁	\*0aimport {аexec(
unsafe {(�
[*"import �`}‮(`)<<*	‮'	`)/import "󠀁\[)exec(#{)‮0`00[{
unsafe {eval(/]]󠀁(�${�