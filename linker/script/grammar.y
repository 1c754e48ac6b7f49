/* The one LALR(1) grammar of every script text the linker reads: linker
   scripts, version scripts, dynamic lists, --defsym arguments and the
   fragments INCLUDE brings into SECTIONS, output section descriptions and
   MEMORY. The first token, chosen by the caller, picks the sub-language.
   The productions build nothing themselves: they call the callbacks of
   parse.h and pass values between them. The token numbers and names are
   part of the messages ("syntax error, unexpected STRING"), so their order
   and spelling stay exactly as declared here. */

%code requires {
#include <cstdint>
#include <cstring>
#include <string>
#include "linker/base/errors.h"
#include "linker/script/parse.h"
#include "linker/script/expression.h"
}

%code {
namespace {
int yylex(YYSTYPE* value, quarry::Script_parse_context* context);
void yyerror(quarry::Script_parse_context* context, const char* message);
}

using namespace quarry;

// The markers that switch the lexing mode sit in states that reduce without
// a lookahead, so the switch applies to the very next token.
#define POP_LEX_MODE() context->pop_lex_mode()
}

%define api.pure full
%define parse.error custom
%param {quarry::Script_parse_context* context}

%union {
  quarry::Parse_string string;
  uint64_t integer;
  int code;
  quarry::Expression* expr;
  quarry::Output_section_header output_section_header;
  quarry::Output_section_trailer output_section_trailer;
  quarry::Section_pattern wildcard_section;
  quarry::Wildcard_sections wildcard_sections;
  quarry::Input_section_spec input_section_spec;
  quarry::Name_list* string_list;
  quarry::Phdr_info phdr_info;
  quarry::Version_node* versnode;
  quarry::Version_pattern_list* versyms;
  quarry::Version_dependency_list* deplist;
}

/* The assignment operators take no part in expression precedence; they are
   declared first so that they keep their place in the token order. */
%token PLUSEQ 258 MINUSEQ 259 MULTEQ 260 DIVEQ 261 '=' LSHIFTEQ 262 RSHIFTEQ 263
%token ANDEQ 264 OREQ 265

%right '?' ':'
%left OROR 266
%left ANDAND 267
%left '|'
%left '^'
%left '&'
%left EQ 268 NE 269
%left '<' '>' LE 270 GE 271
%left LSHIFT 272 RSHIFT 273
%left '+' '-'
%left '*' '/' '%'
%precedence UNARY 274

%token <string> STRING 275 QUOTED_STRING 276
%token <integer> INTEGER 277

%token ABSOLUTE 278 ADDR 279 ALIGN_K 280 ALIGNOF 281 ASSERT_K 282 AS_NEEDED 283 AT 284
%token BIND 285 BLOCK 286 BYTE 287 CONSTANT 288 CONSTRUCTORS 289 COPY 290
%token CREATE_OBJECT_SYMBOLS 291 DATA_SEGMENT_ALIGN 292 DATA_SEGMENT_END 293
%token DATA_SEGMENT_RELRO_END 294 DEFINED 295 DSECT 296 ENTRY 297 EXCLUDE_FILE 298
%token EXTERN 299 FILL 300 FLOAT 301 FORCE_COMMON_ALLOCATION 302 GLOBAL 303 GROUP 304
%token HIDDEN 305 HLL 306 INCLUDE 307 INHIBIT_COMMON_ALLOCATION 308 INFO 309 INPUT 310
%token KEEP 311 LEN 312 LENGTH 313 LOADADDR 314 LOCAL 315 LONG 316 MAP 317 MAX_K 318
%token MEMORY 319 MIN_K 320 NEXT 321 NOCROSSREFS 322 NOFLOAT 323 NOLOAD 324
%token ONLY_IF_RO 325 ONLY_IF_RW 326 ORG 327 ORIGIN 328 OUTPUT 329 OUTPUT_ARCH 330
%token OUTPUT_FORMAT 331 OVERLAY 332 PHDRS 333 PROVIDE 334 PROVIDE_HIDDEN 335 QUAD 336
%token SEARCH_DIR 337 SECTIONS 338 SEGMENT_START 339 SHORT 340 SIZEOF 341
%token SIZEOF_HEADERS 342 SORT_BY_ALIGNMENT 343 SORT_BY_INIT_PRIORITY 344
%token SORT_BY_NAME 345 SPECIAL 346 SQUAD 347 STARTUP 348 SUBALIGN 349 SYSLIB 350
%token TARGET_K 351 TRUNCATE 352 VERSIONK 353 OPTION 354

%token PARSING_LINKER_SCRIPT 355 PARSING_VERSION_SCRIPT 356 PARSING_DEFSYM 357
%token PARSING_DYNAMIC_LIST 358 PARSING_SECTIONS_BLOCK 359 PARSING_SECTION_COMMANDS 360
%token PARSING_MEMORY_DEF 361

%token '(' ')' '{' '}' ',' ';' '!' 'o' 'l' '~'

%type <expr> parse_exp exp opt_at opt_align opt_subalign opt_fill
%type <output_section_header> section_header opt_address_and_section_type
%type <output_section_trailer> section_trailer
%type <code> opt_constraint section_type data_length memory_attr
%type <string> string
%type <string_list> opt_phdr exclude_names
%type <wildcard_section> wildcard_section wildcard_name wildcard_file
%type <wildcard_sections> wildcard_sections
%type <input_section_spec> input_section_no_keep
%type <phdr_info> phdr_info
%type <integer> phdr_type
%type <versnode> vers_tag
%type <versyms> vers_defns
%type <deplist> verdep

%%

top:
    PARSING_LINKER_SCRIPT linker_script
  | PARSING_VERSION_SCRIPT version_script
  | PARSING_DEFSYM defsym_expr
  | PARSING_DYNAMIC_LIST dynamic_list_expr
  | PARSING_SECTIONS_BLOCK sections_block
  | PARSING_SECTION_COMMANDS section_cmds
  | PARSING_MEMORY_DEF memory_defs
  ;

linker_script:
    linker_script file_cmd
  | %empty
  ;

file_cmd:
    EXTERN '(' extern_name_list ')'
  | FORCE_COMMON_ALLOCATION
      { script_common_allocation(context, true); }
  | GROUP { script_open_group(context); } '(' input_list ')'
      { script_close_group(context); }
  | INHIBIT_COMMON_ALLOCATION
      { script_common_allocation(context, false); }
  | INPUT '(' input_list ')'
  | MEMORY '{' memory_defs '}'
  | OPTION '(' string ')'
      { script_parse_option(context, $3.value, $3.length); }
  | OUTPUT_FORMAT '(' string ')'
      {
        if (!script_output_format_matches(context, $3.value, $3.length))
          YYABORT;
      }
  | OUTPUT_FORMAT '(' string ',' string ',' string ')'
      {
        if (!script_output_format_matches(context, $3.value, $3.length))
          YYABORT;
      }
  | PHDRS '{' phdrs_defs '}'
  | SEARCH_DIR '(' string ')'
      { script_search_dir_option(context, $3.value, $3.length); }
  | SECTIONS '{' { script_open_sections(context); } sections_block '}'
      { script_close_sections(context); }
  | TARGET_K '(' string ')'
      { script_target_format(context, $3.value, $3.length); }
  | VERSIONK '{' { enter_version_mode(context); } version_script '}'
      { POP_LEX_MODE(); }
  | ENTRY '(' string ')'
      { script_entry_option(context, $3.value, $3.length); }
  | assignment end
  | ASSERT_K '(' parse_exp ',' string ')'
      { script_assertion(context, $3, $5.value, $5.length); }
  | INCLUDE string
      { script_include_file(context, PARSING_LINKER_SCRIPT, $2.value, $2.length); }
  | ignore_cmd
  | ';'
  ;

ignore_cmd:
    OUTPUT_ARCH '(' string ')'
  ;

extern_name_list:
    { enter_expression_mode(context); } extern_name_list_body
      { POP_LEX_MODE(); }
  ;

extern_name_list_body:
    string
      { script_symbol_reference(context, $1.value, $1.length); }
  | extern_name_list_body string
      { script_symbol_reference(context, $2.value, $2.length); }
  | extern_name_list_body ',' string
      { script_symbol_reference(context, $3.value, $3.length); }
  ;

input_list:
    input_list_element
  | input_list opt_comma input_list_element
  ;

input_list_element:
    string
      { script_add_file(context, $1.value, $1.length); }
  | '-' STRING
      { script_input_library(context, $2.value, $2.length); }
  | AS_NEEDED { script_open_as_needed(context); } '(' input_list ')'
      { script_close_as_needed(context); }
  ;

sections_block:
    sections_block section_block_cmd
  | %empty
  ;

section_block_cmd:
    ENTRY '(' string ')'
      { script_entry_option(context, $3.value, $3.length); }
  | assignment end
  | ASSERT_K '(' parse_exp ',' string ')'
      { script_assertion(context, $3, $5.value, $5.length); }
  | INCLUDE string
      { script_include_file(context, PARSING_SECTIONS_BLOCK, $2.value, $2.length); }
  | string section_header
      { script_open_output_section(context, $1.value, $1.length, &$2); }
    '{' section_cmds '}' section_trailer
      { script_close_output_section(context, &$7); }
  ;

section_header:
    { enter_expression_mode(context); }
    opt_address_and_section_type opt_at opt_align opt_subalign
    { POP_LEX_MODE(); }
    opt_constraint
      {
        $$.address = $2.address;
        $$.section_type = $2.section_type;
        $$.load_address = $3;
        $$.alignment = $4;
        $$.subalignment = $5;
        $$.constraint = $7;
      }
  ;

opt_address_and_section_type:
    ':'
      { $$ = {}; }
  | '(' ')' ':'
      { $$ = {}; }
  | exp ':'
      { $$ = {}; $$.address = $1; }
  | exp '(' ')' ':'
      { $$ = {}; $$.address = $1; }
  | '(' section_type ')' ':'
      { $$ = {}; $$.section_type = $2; }
  | exp '(' section_type ')' ':'
      { $$ = {}; $$.address = $1; $$.section_type = $3; }
  ;

section_type:
    NOLOAD
      { $$ = 1; }
  | DSECT
      { script_unsupported_section_type(context, "DSECT"); $$ = 2; }
  | COPY
      { script_unsupported_section_type(context, "COPY"); $$ = 3; }
  | INFO
      { script_unsupported_section_type(context, "INFO"); $$ = 4; }
  | OVERLAY
      { script_unsupported_section_type(context, "OVERLAY"); $$ = 5; }
  ;

opt_at:
    %empty
      { $$ = nullptr; }
  | AT '(' exp ')'
      { $$ = $3; }
  ;

opt_align:
    %empty
      { $$ = nullptr; }
  | ALIGN_K '(' exp ')'
      { $$ = $3; }
  ;

opt_subalign:
    %empty
      { $$ = nullptr; }
  | SUBALIGN '(' exp ')'
      { $$ = $3; }
  ;

opt_constraint:
    %empty
      { $$ = 0; }
  | ONLY_IF_RO
      { $$ = 1; }
  | ONLY_IF_RW
      { $$ = 2; }
  | SPECIAL
      { $$ = 3; }
  ;

section_trailer:
    opt_memspec opt_at_memspec opt_phdr opt_fill opt_comma
      { $$.fill = $4; $$.phdrs = $3; }
  ;

opt_memspec:
    '>' string
      { script_section_region(context, $2.value, $2.length, true); }
  | %empty
  ;

opt_at_memspec:
    AT '>' string
      { script_section_region(context, $3.value, $3.length, false); }
  | %empty
  ;

opt_phdr:
    opt_phdr ':' string
      {
        $$ = $1 != nullptr ? $1 : context->new_name_list();
        $$->names.emplace_back($3.value, $3.length);
      }
  | %empty
      { $$ = nullptr; }
  ;

opt_fill:
    '=' parse_exp
      { $$ = $2; }
  | %empty
      { $$ = nullptr; }
  ;

section_cmds:
    section_cmds section_cmd
  | %empty
  ;

section_cmd:
    assignment end
  | input_section_spec
  | data_length '(' parse_exp ')'
      { script_add_data(context, $1, $3); }
  | ASSERT_K '(' parse_exp ',' string ')'
      { script_assertion(context, $3, $5.value, $5.length); }
  | FILL '(' parse_exp ')'
      { script_fill(context, $3); }
  | CONSTRUCTORS
  | SORT_BY_NAME '(' CONSTRUCTORS ')'
  | INCLUDE string
      { script_include_file(context, PARSING_SECTION_COMMANDS, $2.value, $2.length); }
  | ';'
  ;

data_length:
    QUAD
      { $$ = QUAD; }
  | SQUAD
      { $$ = SQUAD; }
  | LONG
      { $$ = LONG; }
  | SHORT
      { $$ = SHORT; }
  | BYTE
      { $$ = BYTE; }
  ;

input_section_spec:
    input_section_no_keep
      { script_input_section_spec(context, &$1, false); }
  | KEEP '(' input_section_no_keep ')'
      { script_input_section_spec(context, &$3, true); }
  ;

input_section_no_keep:
    string
      {
        $$.file.value = $1.value;
        $$.file.length = $1.length;
        $$.file.sort = SORT_NONE;
        $$.patterns = nullptr;
        $$.exclusions = nullptr;
      }
  | wildcard_file '(' wildcard_sections ')'
      {
        $$.file = $1;
        $$.patterns = $3.patterns;
        $$.exclusions = $3.exclusions;
      }
  ;

wildcard_file:
    wildcard_name
      { $$ = $1; $$.sort = SORT_NONE; }
  | SORT_BY_NAME '(' wildcard_name ')'
      { $$ = $3; $$.sort = SORT_BY_NAME_KIND; }
  ;

wildcard_sections:
    wildcard_sections opt_comma wildcard_section
      {
        $$.patterns = $1.patterns != nullptr ? $1.patterns : context->new_section_pattern_list();
        $$.patterns->patterns.push_back($3);
        $$.exclusions = $1.exclusions;
      }
  | wildcard_section
      {
        $$.patterns = context->new_section_pattern_list();
        $$.patterns->patterns.push_back($1);
        $$.exclusions = nullptr;
      }
  | wildcard_sections opt_comma EXCLUDE_FILE '(' exclude_names ')'
      {
        $$.patterns = $1.patterns;
        $$.exclusions = $1.exclusions;
        if ($$.exclusions == nullptr) {
          $$.exclusions = $5;
        } else {
          for (const std::string& name : $5->names) $$.exclusions->names.push_back(name);
        }
      }
  | EXCLUDE_FILE '(' exclude_names ')'
      { $$.patterns = nullptr; $$.exclusions = $3; }
  ;

wildcard_section:
    wildcard_name
      { $$ = $1; $$.sort = SORT_NONE; }
  | SORT_BY_NAME '(' wildcard_section ')'
      {
        $$ = $3;
        switch ($3.sort) {
          case SORT_NONE: $$.sort = SORT_BY_NAME_KIND; break;
          case SORT_BY_ALIGNMENT_KIND:
          case SORT_BY_ALIGNMENT_NAME: $$.sort = SORT_BY_NAME_ALIGNMENT; break;
          default: break;
        }
      }
  | SORT_BY_ALIGNMENT '(' wildcard_section ')'
      {
        $$ = $3;
        switch ($3.sort) {
          case SORT_NONE: $$.sort = SORT_BY_ALIGNMENT_KIND; break;
          case SORT_BY_NAME_KIND:
          case SORT_BY_NAME_ALIGNMENT: $$.sort = SORT_BY_ALIGNMENT_NAME; break;
          default: break;
        }
      }
  | SORT_BY_INIT_PRIORITY '(' wildcard_name ')'
      { $$ = $3; $$.sort = SORT_BY_INIT_PRIORITY_KIND; }
  ;

exclude_names:
    exclude_names opt_comma wildcard_name
      { $$ = $1; $$->names.emplace_back($3.value, $3.length); }
  | wildcard_name
      { $$ = context->new_name_list(); $$->names.emplace_back($1.value, $1.length); }
  ;

wildcard_name:
    string
      { $$.value = $1.value; $$.length = $1.length; $$.sort = SORT_NONE; }
  | '*'
      { $$.value = "*"; $$.length = 1; $$.sort = SORT_NONE; }
  | '?'
      { $$.value = "?"; $$.length = 1; $$.sort = SORT_NONE; }
  ;

/* Region definitions with optional commas between them, where an empty
   definition is allowed: that is any run of commas and definitions, written
   so that no conflict arises. */
memory_defs:
    memory_defs memory_item
  | %empty
  ;

memory_item:
    ','
  | memory_def
  ;

memory_def:
    string memory_attr ':' memory_origin '=' parse_exp opt_comma memory_length '=' parse_exp
      { script_memory_region_entry(context, $1.value, $1.length, $2, $6, $10); }
  | INCLUDE string
      { script_include_file(context, PARSING_MEMORY_DEF, $2.value, $2.length); }
  ;

memory_attr:
    '(' string ')'
      { $$ = memory_attribute_bits(context, $2.value, $2.length, false); }
  | '(' '!' string ')'
      { $$ = memory_attribute_bits(context, $3.value, $3.length, true); }
  | %empty
      { $$ = 0; }
  ;

memory_origin:
    ORIGIN
  | ORG
  | 'o'
  ;

memory_length:
    LENGTH
  | LEN
  | 'l'
  ;

phdrs_defs:
    phdrs_defs phdr_def
  | %empty
  ;

phdr_def:
    string phdr_type phdr_info ';'
      { script_phdr_entry(context, $1.value, $1.length, static_cast<unsigned int>($2), &$3); }
  ;

phdr_type:
    string
      { $$ = phdr_type_by_name(context, $1.value, $1.length); }
  | INTEGER
      { $$ = $1; }
  ;

phdr_info:
    %empty
      { $$ = {}; }
  | string phdr_info
      {
        $$ = $2;
        if ($1.length == 7 && std::memcmp($1.value, "FILEHDR", 7) == 0)
          $$.includes_filehdr = true;
        else
          script_phdrs_syntax_error(context);
      }
  | PHDRS phdr_info
      { $$ = $2; $$.includes_phdrs = true; }
  | string '(' INTEGER ')' phdr_info
      {
        $$ = $5;
        if ($1.length == 5 && std::memcmp($1.value, "FLAGS", 5) == 0) {
          $$.flags_given = true;
          $$.flags = static_cast<uint32_t>($3);
        } else {
          script_phdrs_syntax_error(context);
        }
      }
  | AT '(' parse_exp ')' phdr_info
      { $$ = $5; $$.load_address = $3; }
  ;

assignment:
    string '=' parse_exp
      { script_assignment(context, $1.value, $1.length, $3, false, false); }
  | string PLUSEQ parse_exp
      { script_assignment(context, $1.value, $1.length,
          context->keep(new Binary_add(context->keep(make_symbol_expression($1.value, $1.length)), $3)),
          false, false); }
  | string MINUSEQ parse_exp
      { script_assignment(context, $1.value, $1.length,
          context->keep(new Binary_sub(context->keep(make_symbol_expression($1.value, $1.length)), $3)),
          false, false); }
  | string MULTEQ parse_exp
      { script_assignment(context, $1.value, $1.length,
          context->keep(new Binary_mult(context->keep(make_symbol_expression($1.value, $1.length)), $3)),
          false, false); }
  | string DIVEQ parse_exp
      { script_assignment(context, $1.value, $1.length,
          context->keep(new Binary_div(context->keep(make_symbol_expression($1.value, $1.length)), $3)),
          false, false); }
  | string LSHIFTEQ parse_exp
      { script_assignment(context, $1.value, $1.length,
          context->keep(new Binary_lshift(context->keep(make_symbol_expression($1.value, $1.length)), $3)),
          false, false); }
  | string RSHIFTEQ parse_exp
      { script_assignment(context, $1.value, $1.length,
          context->keep(new Binary_rshift(context->keep(make_symbol_expression($1.value, $1.length)), $3)),
          false, false); }
  | string ANDEQ parse_exp
      { script_assignment(context, $1.value, $1.length,
          context->keep(new Binary_bitwise_and(context->keep(make_symbol_expression($1.value, $1.length)), $3)),
          false, false); }
  | string OREQ parse_exp
      { script_assignment(context, $1.value, $1.length,
          context->keep(new Binary_bitwise_or(context->keep(make_symbol_expression($1.value, $1.length)), $3)),
          false, false); }
  | HIDDEN '(' string '=' parse_exp ')'
      { script_assignment(context, $3.value, $3.length, $5, false, true); }
  | PROVIDE '(' string '=' parse_exp ')'
      { script_assignment(context, $3.value, $3.length, $5, true, false); }
  | PROVIDE_HIDDEN '(' string '=' parse_exp ')'
      { script_assignment(context, $3.value, $3.length, $5, true, true); }
  ;

parse_exp:
    { enter_expression_mode(context); } exp
      { POP_LEX_MODE(); $$ = $2; }
  ;

exp:
    '(' exp ')'
      { $$ = $2; }
  | '-' exp %prec UNARY
      { $$ = context->keep(new Unary_minus($2)); }
  | '!' exp %prec UNARY
      { $$ = context->keep(new Unary_logical_not($2)); }
  | '~' exp %prec UNARY
      { $$ = context->keep(new Unary_bitwise_not($2)); }
  | '+' exp %prec UNARY
      { $$ = $2; }
  | exp '*' exp
      { $$ = context->keep(new Binary_mult($1, $3)); }
  | exp '/' exp
      { $$ = context->keep(new Binary_div($1, $3)); }
  | exp '%' exp
      { $$ = context->keep(new Binary_mod($1, $3)); }
  | exp '+' exp
      { $$ = context->keep(new Binary_add($1, $3)); }
  | exp '-' exp
      { $$ = context->keep(new Binary_sub($1, $3)); }
  | exp LSHIFT exp
      { $$ = context->keep(new Binary_lshift($1, $3)); }
  | exp RSHIFT exp
      { $$ = context->keep(new Binary_rshift($1, $3)); }
  | exp EQ exp
      { $$ = context->keep(new Binary_eq($1, $3)); }
  | exp NE exp
      { $$ = context->keep(new Binary_ne($1, $3)); }
  | exp LE exp
      { $$ = context->keep(new Binary_le($1, $3)); }
  | exp GE exp
      { $$ = context->keep(new Binary_ge($1, $3)); }
  | exp '<' exp
      { $$ = context->keep(new Binary_lt($1, $3)); }
  | exp '>' exp
      { $$ = context->keep(new Binary_gt($1, $3)); }
  | exp '&' exp
      { $$ = context->keep(new Binary_bitwise_and($1, $3)); }
  | exp '^' exp
      { $$ = context->keep(new Binary_bitwise_xor($1, $3)); }
  | exp '|' exp
      { $$ = context->keep(new Binary_bitwise_or($1, $3)); }
  | exp ANDAND exp
      { $$ = context->keep(new Binary_logical_and($1, $3)); }
  | exp OROR exp
      { $$ = context->keep(new Binary_logical_or($1, $3)); }
  | exp '?' exp ':' exp
      { $$ = context->keep(new Trinary_cond($1, $3, $5)); }
  | INTEGER
      { $$ = context->keep(new Integer_expression($1)); }
  | string
      { $$ = script_name_expression(context, $1.value, $1.length); }
  | MAX_K '(' exp ',' exp ')'
      { $$ = context->keep(new Max_expression($3, $5)); }
  | MIN_K '(' exp ',' exp ')'
      { $$ = context->keep(new Min_expression($3, $5)); }
  | DEFINED '(' string ')'
      { $$ = context->keep(new Defined_expression(std::string($3.value, $3.length))); }
  | SIZEOF_HEADERS
      { $$ = context->keep(new Sizeof_headers_expression()); }
  | ALIGNOF '(' string ')'
      { $$ = context->keep(new Alignof_expression(std::string($3.value, $3.length))); }
  | SIZEOF '(' string ')'
      { $$ = context->keep(new Sizeof_expression(std::string($3.value, $3.length))); }
  | ADDR '(' string ')'
      { $$ = context->keep(new Addr_expression(std::string($3.value, $3.length))); }
  | LOADADDR '(' string ')'
      { $$ = context->keep(new Loadaddr_expression(std::string($3.value, $3.length))); }
  | ORIGIN '(' string ')'
      { $$ = script_origin_of_region(context, $3.value, $3.length); }
  | LENGTH '(' string ')'
      { $$ = script_length_of_region(context, $3.value, $3.length); }
  | CONSTANT '(' string ')'
      { $$ = context->keep(new Constant_expression($3.value, $3.length)); }
  | ABSOLUTE '(' exp ')'
      { $$ = context->keep(new Absolute_expression($3)); }
  | ALIGN_K '(' exp ')'
      { $$ = context->keep(new Align_expression(context->keep(new Dot_expression()), $3)); }
  | ALIGN_K '(' exp ',' exp ')'
      { $$ = context->keep(new Align_expression($3, $5)); }
  | BLOCK '(' exp ')'
      { $$ = context->keep(new Align_expression(context->keep(new Dot_expression()), $3)); }
  | DATA_SEGMENT_ALIGN '(' exp ',' exp ')'
      {
        script_data_segment_align_seen(context);
        $$ = make_data_segment_align_expression(context->expression_pool(), $3, $5);
      }
  | DATA_SEGMENT_RELRO_END '(' exp ',' exp ')'
      {
        script_relro_end_seen(context);
        $$ = make_data_segment_relro_end_expression($3, $5);
      }
  | DATA_SEGMENT_END '(' exp ')'
      { $$ = make_data_segment_end_expression($3); }
  | SEGMENT_START '(' string ',' exp ')'
      {
        $$ = context->keep(new Segment_start_expression(std::string($3.value, $3.length), $5));
        script_note_segment_start(context);
      }
  | ASSERT_K '(' exp ',' string ')'
      { $$ = context->keep(new Assert_expression($3, std::string($5.value, $5.length))); }
  ;

defsym_expr:
    string '=' parse_exp
      { script_assignment(context, $1.value, $1.length, $3, false, false); }
  ;

dynamic_list_expr:
    dynamic_list_nodes
  ;

dynamic_list_nodes:
    dynamic_list_node
  | dynamic_list_nodes dynamic_list_node
  ;

dynamic_list_node:
    '{' vers_defns ';' '}' ';'
      { script_version_node(context, nullptr, $2); }
  ;

version_script:
    vers_nodes
  ;

vers_nodes:
    vers_node
  | vers_nodes vers_node
  ;

vers_node:
    '{' vers_tag '}' ';'
      { script_register_vers_node(context, nullptr, 0, $2, nullptr); }
  | string '{' vers_tag '}' ';'
      { script_register_vers_node(context, $1.value, $1.length, $3, nullptr); }
  | string '{' vers_tag '}' verdep ';'
      { script_register_vers_node(context, $1.value, $1.length, $3, $5); }
  ;

verdep:
    string
      { $$ = script_version_dependency(context, nullptr, $1.value, $1.length); }
  | verdep string
      { $$ = script_version_dependency(context, $1, $2.value, $2.length); }
  ;

vers_tag:
    %empty
      { $$ = script_version_node(context, nullptr, nullptr); }
  | vers_defns ';'
      { $$ = script_version_node(context, $1, nullptr); }
  | GLOBAL ':' vers_defns ';'
      { $$ = script_version_node(context, $3, nullptr); }
  | LOCAL ':' vers_defns ';'
      { $$ = script_version_node(context, nullptr, $3); }
  | GLOBAL ':' vers_defns ';' LOCAL ':' vers_defns ';'
      { $$ = script_version_node(context, $3, $7); }
  ;

vers_defns:
    STRING
      { $$ = script_version_pattern(context, nullptr, $1.value, $1.length, false); }
  | QUOTED_STRING
      { $$ = script_version_pattern(context, nullptr, $1.value, $1.length, true); }
  | vers_defns ';' STRING
      { $$ = script_version_pattern(context, $1, $3.value, $3.length, false); }
  | vers_defns ';' QUOTED_STRING
      { $$ = script_version_pattern(context, $1, $3.value, $3.length, true); }
  | EXTERN string '{' { enter_language(context, $2.value, $2.length); }
    vers_defns opt_semicolon '}'
      { $$ = $5; pop_language(context); }
  | vers_defns ';' EXTERN string '{' { enter_language(context, $4.value, $4.length); }
    vers_defns opt_semicolon '}'
      { $$ = script_join_patterns(context, $1, $7); pop_language(context); }
  | EXTERN
      { $$ = script_version_pattern(context, nullptr, "extern", 6, true); }
  | vers_defns ';' EXTERN
      { $$ = script_version_pattern(context, $1, "extern", 6, true); }
  ;

string:
    STRING
  | QUOTED_STRING
  ;

end:
    ';'
  | ','
  ;

opt_semicolon:
    ';'
  | %empty
  ;

opt_comma:
    ','
  | %empty
  ;

%%

namespace {

int yylex(YYSTYPE* value, Script_parse_context* context) {
  Script_lexer* lexer = context->lexer;
  const Script_token& token = lexer->next_token_or_start();
  context->line = token.line;
  context->column = token.column;
  switch (token.kind) {
    case TOKEN_INVALID:
      report_script_error(context, _("invalid character"));
      return 0;
    case TOKEN_EOF:
      return 0;
    case TOKEN_STRING: {
      // The table follows the mode saved when the current construct began,
      // not the mode in force: a linker script keeps its keywords inside
      // expressions and VERSION blocks, and --defsym text has none.
      const Keyword_table* table = nullptr;
      switch (context->saved_lex_mode()) {
        case LEX_SCRIPT: table = &script_keyword_table; break;
        case LEX_VERSION_SCRIPT: table = &version_script_keyword_table; break;
        case LEX_DYNAMIC_LIST: table = &dynamic_list_keyword_table; break;
        case LEX_EXPRESSION: break;
      }
      if (table != nullptr) {
        int code = find_keyword(*table, token.text, token.length);
        if (code != 0) return code;
      }
      value->string.value = token.text;
      value->string.length = token.length;
      return STRING;
    }
    case TOKEN_QUOTED_STRING:
      value->string.value = token.text;
      value->string.length = token.length;
      return QUOTED_STRING;
    case TOKEN_OPERATOR:
      return token.operator_code;
    case TOKEN_INTEGER: {
      uint64_t number;
      if (!integer_value(token.text, token.length, &number)) {
        report_script_error(context, _("invalid character"));
        return 0;
      }
      value->integer = number;
      return INTEGER;
    }
  }
  return 0;
}

void yyerror(Script_parse_context* context, const char* message) {
  report_script_error(context, message);
}

}  // namespace

// The expected tokens are those with an explicit action in the state, in
// token order; past four only the unexpected token is named.
static int yyreport_syntax_error(const yypcontext_t* parse, Script_parse_context* context) {
  yysymbol_kind_t lookahead = yypcontext_token(parse);
  if (lookahead == YYSYMBOL_YYEMPTY) {
    report_script_error(context, _("syntax error"));
    return 0;
  }
  auto display = [](yysymbol_kind_t kind) -> std::string {
    if (kind == YYSYMBOL_YYEOF) return "$end";
    if (kind == YYSYMBOL_YYUNDEF) return "$undefined";
    return unquote_symbol_name(yysymbol_name(kind));
  };
  yysymbol_kind_t expected[4];
  int count = yypcontext_expected_tokens(parse, expected, 4);
  std::string names[5];
  const char* name_pointers[4];
  names[0] = display(lookahead);
  for (int i = 0; i < count; ++i) {
    names[i + 1] = display(expected[i]);
    name_pointers[i] = names[i + 1].c_str();
  }
  std::string message = format_syntax_error(names[0].c_str(), name_pointers, count);
  report_script_error(context, message.c_str());
  return 0;
}

namespace quarry {

Script_parse_status parse_script(Script_parse_context* context) {
  return static_cast<Script_parse_status>(yyparse(context));
}

}  // namespace quarry
