/* The policy grammar and its actions; the parser is yy_parser (yyparser.h).
 *
 * Semantic values live in a pool that belongs to one parse: an action takes
 * the values it consumes out of the pool, and whatever an error leaves on the
 * stack is freed with the pool, so an error raised by an action or by the
 * scanner loses nothing. The state and value stacks are the yy_parser's own
 * (depth + 1 entries); the parser's table-driven loop only borrows them.
 */

%require "3.8"
%define api.pure full
%define api.prefix {kvp}
%define api.token.prefix {TOK_}
%expect 0
%parse-param {cGrammarContext& ctx}
%lex-param {cGrammarContext& ctx}

%code requires {
#include "platform/tchar.h"
#include "policy/policyrule.h"

#include <list>
#include <memory>
#include <utility>

class yy_scan;

// One semantic value in the pool: a node of a ring that the pool owns.
class cValueNode {
public:
    cValueNode() = default;
    cValueNode(const cValueNode&) = delete;
    cValueNode& operator=(const cValueNode&) = delete;
    virtual ~cValueNode() = default;

    cValueNode* prev = this;
    cValueNode* next = this;
};

template <class T>
class tValue : public cValueNode {
public:
    template <class... Args>
    explicit tValue(Args&&... args) : value(std::forward<Args>(args)...) {}
    T value;
};

// The values of one parse. Make hands out a new value that the pool owns
// until Take moves it out (and frees the node); the pool frees the rest
// when it goes away.
class cValuePool {
public:
    cValuePool() = default;
    cValuePool(const cValuePool&) = delete;
    cValuePool& operator=(const cValuePool&) = delete;
    ~cValuePool()
    {
        while (mRing.next != &mRing) {
            cValueNode* node = mRing.next;
            Unlink(node);
            delete node;
        }
    }

    template <class T, class... Args>
    tValue<T>* Make(Args&&... args)
    {
        auto* node = new tValue<T>(std::forward<Args>(args)...);
        node->next = mRing.next;
        node->prev = &mRing;
        mRing.next->prev = node;
        mRing.next = node;
        return node;
    }

    template <class T>
    T Take(tValue<T>* node)
    {
        Unlink(node);
        T value = std::move(node->value);
        delete node;
        return value;
    }

private:
    static void Unlink(cValueNode* node)
    {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        node->prev = node->next = node;
    }

    cValueNode mRing;
};

using tStrings = std::list<TSTRING>;
using tRulePtr = std::unique_ptr<cPolicyRule>;

struct cGrammarContext;
}

%union {
    tValue<TSTRING>* str;
    tValue<tStrings>* strs;
    tValue<cPolicyAttr>* attr;
    tValue<cPolicyAttrList>* attrs;
    tValue<tRulePtr>* rule;
}

%code {
#include "core/coreerrors.h"
#include "policy/parsererrors.h"
#include "policy/parserhelper.h"
#include "policy/policyscanner.h"
#include "policy/yyparser.h"

#include <cstring>
#include <vector>

struct cGrammarContext {
    yy_scan& scanner;
    yy_parser::cStacks& stacks;
    cValuePool pool;
    bool errorDirective = false;
};

namespace {

int kvplex(KVPSTYPE* value, cGrammarContext& ctx)
{
    const int token = ctx.scanner.NextToken();
    if (token == TOK_STRING || token == TOK_GSTRING)
        value->str = ctx.pool.Make<TSTRING>(ctx.scanner.TakeValue());
    else if (token == -2)
        return TOK_KVPerror;
    return token;
}

void kvperror(cGrammarContext& ctx, const char* message)
{
    ctx.scanner.ReportError(std::strcmp(message, "memory exhausted") == 0 ? "Parser stack overflow" : "Syntax error");
}

// Moves the parse to the yy_parser's own stacks (defined below); false when
// those are full, which ends the parse with "Parser stack overflow".
template <class State, class Value, class Size>
bool GrowStacks(cGrammarContext& ctx, State** states, Size stateBytes, Value** values, Size valueBytes, Size* size);

TSTRING Join(const tStrings& strings)
{
    TSTRING text;
    for (const TSTRING& s : strings)
        text += s;
    return text;
}

} // namespace

#define YYINITDEPTH 1
#define yyoverflow(message, states, stateBytes, values, valueBytes, size)                             \
    do {                                                                                           \
        if (!GrowStacks(ctx, states, stateBytes, values, valueBytes, size))                        \
            YYNOMEM;                                                                               \
    } while (0)
}

%token <str> STRING 261 GSTRING 289
%token COMMA 257 LPAREN 258 RPAREN 259 SEMICOLON 262 LBRACE 263 RBRACE 264
%token PIPE 266 DOLLAR 267 BANG 268 RARROW 272
%token SECTION 273 IFHOST 274 ELSE 275 ENDIF 276 ECHO 277 ERROR 278
%token OROR 284 EQUALS 288

%type <str> string_or_variable variable_reference variable_name global_string host
%type <str> attribute_name prop_mask attribute_value
%type <strs> multi_string object_name global_value host_list
%type <attr> attribute
%type <attrs> attribute_items attribute_list attribute_part
%type <rule> rule_body

%%

policy
    : statement_list_opt
    ;

statement_list_opt
    : %empty
    | statement_list
    ;

statement_list
    : statement
    | statement_list statement
    ;

statement
    : rule_or_stop_point SEMICOLON   { cParserHelper::CountStatement(); }
    | global_assignment SEMICOLON    { cParserHelper::CountStatement(); }
    | variable_assignment SEMICOLON  { cParserHelper::CountStatement(); }
    | SEMICOLON
    | directive
    | scoped_block
    ;

variable_assignment
    : variable_name EQUALS multi_string
        {
            TSTRING name = ctx.pool.Take($1);
            TSTRING value = Join(ctx.pool.Take($3));
            if (!cParserHelper::IsIgnoring())
                cParserHelper::GetCurrentSection()->SetVariable(name, value);
        }
    ;

global_assignment
    : global_string EQUALS global_value
        {
            TSTRING name = ctx.pool.Take($1);
            TSTRING value = Join(ctx.pool.Take($3));
            if (!cParserHelper::IsIgnoring())
                cParserHelper::SetGlobalVariable(name, value);
        }
    ;

rule_or_stop_point
    : BANG object_name
        { cParserHelper::AddStopPoint(ctx.pool.Take($2)); }
    | object_name RARROW rule_body
        {
            tStrings name = ctx.pool.Take($1);
            cParserHelper::AddRule(name, ctx.pool.Take($3));
        }
    ;

directive
    : ECHO string_or_variable
        { cParserHelper::Echo(ctx.pool.Take($2)); }
    | ERROR string_or_variable
        {
            if (cParserHelper::Echo(ctx.pool.Take($2))) {
                ctx.errorDirective = true;
                YYABORT;
            }
        }
    | SECTION string_or_variable
        { cParserHelper::SelectSection(ctx.pool.Take($2)); }
    | IFHOST host_list
        {
            tStrings hosts = ctx.pool.Take($2);
            if (cParserHelper::IsIgnoring())
                cParserHelper::PushState(1);
            else
                cParserHelper::PushState(cParserHelper::HostMatches(hosts) ? 0 : 1);
        }
      statement_list_opt else_part ENDIF
        { cParserHelper::PopState(); }
    ;

else_part
    : %empty
    | ELSE
        {
            if (cParserHelper::ParentState() == 0)
                cParserHelper::FlipTopState();
        }
      statement_list_opt
    ;

scoped_block
    : LPAREN attribute_list RPAREN LBRACE
        { cParserHelper::PushScope(ctx.pool.Take($2)); }
      statement_list_opt RBRACE
        { cParserHelper::EndScope(); }
    ;

host_list
    : host
        {
            $$ = ctx.pool.Make<tStrings>();
            $$->value.push_back(ctx.pool.Take($1));
        }
    | host_list OROR host
        {
            $1->value.push_back(ctx.pool.Take($3));
            $$ = $1;
        }
    ;

host
    : string_or_variable
    ;

string_or_variable
    : variable_reference
    | STRING
    ;

variable_reference
    : DOLLAR LPAREN variable_name RPAREN
        {
            TSTRING name = ctx.pool.Take($3);
            TSTRING value;
            if (!cParserHelper::IsIgnoring() && !cParserHelper::LookupVariable(name, value))
                throw eParserUseUndefVar(name, eParserHelper::CURRENT_LINE);
            $$ = ctx.pool.Make<TSTRING>(std::move(value));
        }
    ;

variable_name
    : STRING
    ;

global_string
    : GSTRING
    ;

global_value
    : global_string
        {
            $$ = ctx.pool.Make<tStrings>();
            $$->value.push_back(ctx.pool.Take($1));
        }
    | global_value global_string
        {
            $1->value.push_back(ctx.pool.Take($2));
            $$ = $1;
        }
    ;

multi_string
    : string_or_variable
        {
            $$ = ctx.pool.Make<tStrings>();
            $$->value.push_back(ctx.pool.Take($1));
        }
    | multi_string string_or_variable
        {
            $1->value.push_back(ctx.pool.Take($2));
            $$ = $1;
        }
    ;

object_name
    : multi_string
    | multi_string PIPE multi_string
        {
            $1->value.push_back(u"|");
            $1->value.splice($1->value.end(), $3->value);
            ctx.pool.Take($3);
            $$ = $1;
        }
    ;

rule_body
    : prop_mask attribute_part
        {
            TSTRING mask = ctx.pool.Take($1);
            cPolicyAttrList attrs = ctx.pool.Take($2);
            $$ = ctx.pool.Make<tRulePtr>(cParserHelper::MakeRule(mask, attrs));
        }
    ;

prop_mask
    : multi_string
        { $$ = ctx.pool.Make<TSTRING>(Join(ctx.pool.Take($1))); }
    ;

attribute_part
    : %empty
        { $$ = ctx.pool.Make<cPolicyAttrList>(); }
    | LPAREN attribute_list RPAREN
        { $$ = $2; }
    ;

attribute_list
    : attribute_items optional_comma
        { $$ = $1; }
    ;

attribute_items
    : attribute
        {
            $$ = ctx.pool.Make<cPolicyAttrList>();
            $$->value.Add(ctx.pool.Take($1));
        }
    | attribute_items COMMA attribute
        {
            $1->value.Add(ctx.pool.Take($3));
            $$ = $1;
        }
    ;

optional_comma
    : %empty
    | COMMA
    ;

attribute
    : attribute_name EQUALS attribute_value
        {
            TSTRING name = ctx.pool.Take($1);
            TSTRING value = ctx.pool.Take($3);
            $$ = ctx.pool.Make<cPolicyAttr>(name, value);
        }
    ;

attribute_name
    : string_or_variable
    ;

attribute_value
    : multi_string
        { $$ = ctx.pool.Make<TSTRING>(Join(ctx.pool.Take($1))); }
    ;

%%

// The grammar's tokens are the scanner's codes.
namespace {
constexpr int kTokenCodes[][2] = {
    {TOK_COMMA, KVP_COMMA},     {TOK_LPAREN, KVP_LPAREN}, {TOK_RPAREN, KVP_RPAREN},   {TOK_STRING, KVP_STRING},
    {TOK_SEMICOLON, KVP_SEMICOLON}, {TOK_LBRACE, KVP_LBRACE}, {TOK_RBRACE, KVP_RBRACE}, {TOK_PIPE, KVP_PIPE},
    {TOK_DOLLAR, KVP_DOLLAR},   {TOK_BANG, KVP_BANG},     {TOK_RARROW, KVP_RARROW},   {TOK_SECTION, KVP_SECTION},
    {TOK_IFHOST, KVP_IFHOST},   {TOK_ELSE, KVP_ELSE},     {TOK_ENDIF, KVP_ENDIF},     {TOK_ECHO, KVP_ECHO},
    {TOK_ERROR, KVP_ERROR},     {TOK_OROR, KVP_OROR},     {TOK_EQUALS, KVP_EQUALS},   {TOK_GSTRING, KVP_GLOBAL_STRING},
    {TOK_KVPerror, 256},
};
constexpr bool TokenCodesMatch()
{
    for (const auto& codes : kTokenCodes)
        if (codes[0] != codes[1])
            return false;
    return true;
}
static_assert(TokenCodesMatch());
} // namespace

struct yy_parser::cStacks {
    explicit cStacks(size_t entries) : states(entries), values(entries) {}
    std::vector<yy_state_t> states;
    std::vector<KVPSTYPE> values;
};

namespace {

// The parser starts on a one-entry stack and moves to the yy_parser's own
// stacks at its first push; they never grow.
template <class State, class Value, class Size>
bool GrowStacks(cGrammarContext& ctx, State** states, Size stateBytes, Value** values, Size valueBytes, Size* size)
{
    yy_parser::cStacks& stacks = ctx.stacks;
    if (*states != stacks.states.data() && static_cast<size_t>(*size) < stacks.states.size()) {
        std::memcpy(stacks.states.data(), *states, static_cast<size_t>(stateBytes));
        std::memcpy(static_cast<void*>(stacks.values.data()), *values, static_cast<size_t>(valueBytes));
        *states = stacks.states.data();
        *values = stacks.values.data();
        *size = static_cast<Size>(stacks.states.size());
        return true;
    }
    return false;
}

} // namespace

yy_parser::yy_parser(int depth)
    : mDepth(depth < 1 ? 1 : depth), mStacks(std::make_unique<cStacks>(static_cast<size_t>(mDepth) + 1))
{
}

yy_parser::~yy_parser() = default;

int yy_parser::Parse(yy_scan* scanner)
{
    if (!scanner)
        throw eInternal(eInternal::tMessage{u"No scanner"});
    cGrammarContext ctx{*scanner, *mStacks, {}, false};
    const int result = kvpparse(ctx);
    if (ctx.errorDirective)
        return -1;
    return result == 0 ? 0 : 1;
}
